# A library and a function that the system lacks, delay-imported as the
# launchers import their libraries, and the program that calls them.
if(WIN32)
  set(absent_dir ${CMAKE_CURRENT_BINARY_DIR}/absent-imports)
  file(CONFIGURE OUTPUT ${absent_dir}/absent_library.def
       CONTENT "LIBRARY tds-absent-library.dll\nEXPORTS\nTdsAbsentFunction\n")
  # A library every Windows and Wine has, under a name it does not export.
  file(CONFIGURE OUTPUT ${absent_dir}/absent_export.def
       CONTENT "LIBRARY msimg32.dll\nEXPORTS\nTdsAbsentExport\n")
  add_custom_command(
    OUTPUT ${absent_dir}/libabsent_library.a ${absent_dir}/libabsent_export.a
    COMMAND ${CMAKE_DLLTOOL} --input-def ${absent_dir}/absent_library.def --dllname tds-absent-library.dll
            --output-delaylib ${absent_dir}/libabsent_library.a
    COMMAND ${CMAKE_DLLTOOL} --input-def ${absent_dir}/absent_export.def --dllname msimg32.dll
            --output-delaylib ${absent_dir}/libabsent_export.a
    DEPENDS ${absent_dir}/absent_library.def ${absent_dir}/absent_export.def
    COMMENT "dlltool: delay-import libraries of an absent library and an absent function"
    VERBATIM)
  add_custom_target(absent_import_libraries
                    DEPENDS ${absent_dir}/libabsent_library.a ${absent_dir}/libabsent_export.a)
  tds_add_helper(missing_import_probe SOURCES missing_import_probe.cpp GUI
                 LIBS foundation ${absent_dir}/libabsent_library.a ${absent_dir}/libabsent_export.a)
  add_dependencies(missing_import_probe absent_import_libraries)
  tds_add_test(foundation_missing_import_test SOURCES missing_import_test.cpp LIBS foundation test_common
               DEPENDS missing_import_probe)
endif()
