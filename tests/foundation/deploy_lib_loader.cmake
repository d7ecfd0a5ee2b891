if(WIN32)
  # A stand-in library of a runtime's bin, built as <name>.dll into
  # deploy-doubles/<folder>, linking the doubles it imports.
  set(tds_deploy_doubles_dir ${CMAKE_BINARY_DIR}/bin/deploy-doubles)
  function(tds_add_deploy_double target source name folder)
    add_library(${target} SHARED ${source})
    target_link_libraries(${target} PRIVATE ${ARGN})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME ${name} PREFIX ""
      RUNTIME_OUTPUT_DIRECTORY ${tds_deploy_doubles_dir}/${folder}
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target}-lib)
  endfunction()

  # The runtime's deployment library and its C runtime: the tests copy both
  # into the "bin" folder of a runtime home of their own.
  tds_add_deploy_double(runtime_library_double runtime_library_double.cpp msvcr100 "")
  tds_add_deploy_double(stager_double stager_double.cpp stager "" runtime_library_double)
  # A third library for bin, and a deployment library that imports it (in a
  # folder of its own, under the same name).
  tds_add_deploy_double(extra_library_double extra_library_double.cpp tdsextra "")
  tds_add_deploy_double(stager_importing_extra_double stager_double.cpp stager importing-extra
                        extra_library_double)
  target_compile_definitions(stager_importing_extra_double PRIVATE TDS_STAGER_IMPORTS_EXTRA)

  tds_add_test(foundation_deploy_lib_loader_test SOURCES deploy_lib_loader_test.cpp
               LIBS foundation test_common
               DEPENDS stager_double runtime_library_double extra_library_double stager_importing_extra_double
               RESOURCE_LOCK registry-hklm-tolvasoft)
  # Wine prefers its own msvcr100.dll even to a copy loaded by full path;
  # Windows loads the file it is given, and so does Wine with this override.
  set_tests_properties(foundation_deploy_lib_loader_test PROPERTIES
    ENVIRONMENT "WINEDLLOVERRIDES=msvcr100=n,b")
endif()
