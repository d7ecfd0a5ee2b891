# The wall at functions that Windows calls.
if(WIN32)
  tds_add_test(foundation_callback_guard_test SOURCES callback_guard_test.cpp LIBS foundation test_common)
endif()
