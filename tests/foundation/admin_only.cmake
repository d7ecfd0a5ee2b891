if(WIN32)
  # Owners and access lists through the seam of the security query; folder
  # chains and entries against real Unix links in the prefix.
  tds_add_test(foundation_admin_only_test SOURCES admin_only_test.cpp LIBS foundation test_common)
endif()
