# The test program: the string table parity check and the motion command
# self-checks in one Catch executable, whose four cases ctest lists by name.
add_executable(string_table_parity ${CMAKE_CURRENT_SOURCE_DIR}/string_table_parity.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/common/motion_command_names.cpp)
target_include_directories(string_table_parity PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(string_table_parity PRIVATE ostrel::dat ostrel_dat_catch_main ostrel_dat_warnings)
ostrel_dat_use_mimalloc(string_table_parity)
catch_discover_tests(string_table_parity EXTRA_ARGS ${OSTREL_DAT_CATCH_ARGS})

# Tests of the parity check itself: they write small archives and run the
# program on them as a child process, checking its exit status and output.
add_executable(parity_program_tests ${CMAKE_CURRENT_SOURCE_DIR}/program/parity_program_test.cpp)
target_link_libraries(parity_program_tests PRIVATE ostrel_dat_testsupport ostrel_dat_catch_main
                                                   ostrel_dat_warnings)
target_compile_definitions(parity_program_tests
                           PRIVATE PARITY_PROGRAM="$<TARGET_FILE:string_table_parity>")
add_dependencies(parity_program_tests string_table_parity)
catch_discover_tests(parity_program_tests EXTRA_ARGS ${OSTREL_DAT_CATCH_ARGS})
