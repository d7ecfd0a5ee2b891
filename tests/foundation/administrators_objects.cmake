if(WIN32)
  # Named events and sections made new for Administrators, refused when
  # something stood at the name first; real objects under unique names.
  tds_add_test(foundation_administrators_objects_test SOURCES administrators_objects_test.cpp
               LIBS foundation test_common)
endif()
