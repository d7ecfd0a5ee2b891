if(WIN32)
  # Folder chains and entries against real Unix links in the prefix; owners
  # and access lists through the seam of the security query, and what Wine
  # does unlike Windows through the seams of the relative file calls.
  tds_add_test(foundation_held_folders_test SOURCES held_folders_test.cpp LIBS foundation test_common)
endif()
