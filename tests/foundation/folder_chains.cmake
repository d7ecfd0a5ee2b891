if(WIN32)
  # The one log line of a chain that cannot be opened, against real folders,
  # a file and a Unix link in the prefix.
  tds_add_test(foundation_folder_chains_test SOURCES folder_chains_test.cpp LIBS foundation test_common)
endif()
