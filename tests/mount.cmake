# Tests of `ostrel-dat mount`: a Catch program that mounts fixture archives
# with the tool and reads them through the kernel. Where /dev/fuse or
# fusermount3 is missing, each test exits with 77 and ctest counts it as
# skipped, with the reason in its output.
add_executable(ostrel_dat_mount_tests
               ${CMAKE_CURRENT_SOURCE_DIR}/mount/main.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/mount/mount_read_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/mount/mount_hostile_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/mount/mount_life_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/mount/mount_files_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/mount/mount_memory_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/mount/read_ahead_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_archives.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_runner.cpp)
target_include_directories(ostrel_dat_mount_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(ostrel_dat_mount_tests PRIVATE ostrel_dat_cli ostrel_dat_mount
                                                     ostrel_dat_testsupport
                                                     ostrel_dat_catch ostrel_dat_warnings)
target_compile_definitions(ostrel_dat_mount_tests PRIVATE
                           OSTREL_DAT_TOOL="$<TARGET_FILE:ostrel-dat>")
add_dependencies(ostrel_dat_mount_tests ostrel-dat)
catch_discover_tests(ostrel_dat_mount_tests EXTRA_ARGS ${OSTREL_DAT_CATCH_ARGS}
                     PROPERTIES LABELS mount SKIP_RETURN_CODE 77 TIMEOUT 300
                                ENVIRONMENT
                                "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/mount/lsan.supp")
