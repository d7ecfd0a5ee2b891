if(WIN32)
  # Owners and access lists, judged on descriptors made from SDDL.
  tds_add_test(foundation_admin_access_test SOURCES admin_access_test.cpp LIBS foundation test_common)
endif()
