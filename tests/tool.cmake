# End-to-end tests of the ostrel-dat tool (a Catch program that runs the
# executable on fixture archives) and of the installed package. The tools
# directory is added after this one, so the tool's target is named here only
# in generator expressions and dependencies, which are resolved later.
if(OSTREL_DAT_BUILD_TOOLS)
  add_executable(ostrel_dat_tool_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_runner.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_archives.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/cli_units_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_cat_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_check_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_cut_archive_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_diff_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_export_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_extract_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_grep_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_hostile_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_input_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_json_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_output_test.cpp)
  target_link_libraries(ostrel_dat_tool_tests PRIVATE ostrel_dat_cli ostrel_dat_testsupport ostrel_dat_catch_main
                                                      nlohmann_json::nlohmann_json
                                                      ostrel_dat_warnings)
  # Exports are parsed back by the programs their users would read them
  # with: Debian's Python (not whichever python3 comes first on PATH) and
  # gettext.
  find_program(OSTREL_DAT_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  find_program(OSTREL_DAT_MSGFMT msgfmt REQUIRED)
  find_program(OSTREL_DAT_MSGEN msgen REQUIRED)
  target_compile_definitions(ostrel_dat_tool_tests PRIVATE
                             OSTREL_DAT_TOOL="$<TARGET_FILE:ostrel-dat>"
                             OSTREL_DAT_SYSTEM_PYTHON="${OSTREL_DAT_SYSTEM_PYTHON}"
                             OSTREL_DAT_MSGFMT="${OSTREL_DAT_MSGFMT}"
                             OSTREL_DAT_MSGEN="${OSTREL_DAT_MSGEN}")
  add_dependencies(ostrel_dat_tool_tests ostrel-dat)
  catch_discover_tests(ostrel_dat_tool_tests EXTRA_ARGS ${OSTREL_DAT_CATCH_ARGS}
                       PROPERTIES LABELS tool)
endif()

# The installed package: `cmake --install` of this build into a scratch
# prefix, then a consumer project built against it with find_package and with
# pkg-config.
if(OSTREL_DAT_SANITIZE)
  set(OSTREL_DAT_PACKAGE_FLAGS "-fsanitize=${OSTREL_DAT_SANITIZE}")
endif()
add_test(NAME "ostrel-dat package: install, then build consumers of the library and the engines with find_package and pkg-config"
         COMMAND ${CMAKE_COMMAND}
                 -DBUILD_DIR=${PROJECT_BINARY_DIR}
                 -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/package
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/package-test
                 -DGENERATOR=${CMAKE_GENERATOR}
                 -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
                 -DBUILD_TYPE=$<CONFIG>
                 -DEXTRA_FLAGS=${OSTREL_DAT_PACKAGE_FLAGS}
                 -DWITH_OPS=${OSTREL_DAT_OPS}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/package/run_package_test.cmake)
set_tests_properties("ostrel-dat package: install, then build consumers of the library and the engines with find_package and pkg-config"
                     PROPERTIES LABELS package TIMEOUT 240)

# The Debian package of this build, installed with dpkg -i (as root only).
if(OSTREL_DAT_BUILD_TOOLS)
  add_test(NAME "ostrel-dat package: the .deb installs with dpkg, with tool, manual page and a consumer build"
         COMMAND ${CMAKE_COMMAND}
                 -DBUILD_DIR=${PROJECT_BINARY_DIR}
                 -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/package
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/deb-test
                 -DGENERATOR=${CMAKE_GENERATOR}
                 -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
                 -DBUILD_TYPE=$<CONFIG>
                 -DEXTRA_FLAGS=${OSTREL_DAT_PACKAGE_FLAGS}
                 $<$<BOOL:${OSTREL_DAT_C_API}>:-DC_CONSUMER_DIR=${CMAKE_CURRENT_SOURCE_DIR}/c_api/consumer>
                 $<$<BOOL:${OSTREL_DAT_C_API}>:-DC_COMPILER=${CMAKE_C_COMPILER}>
                 -DMOUNT=${OSTREL_DAT_MOUNT}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/package/run_deb_test.cmake)
set_tests_properties("ostrel-dat package: the .deb installs with dpkg, with tool, manual page and a consumer build"
                     PROPERTIES LABELS package TIMEOUT 600
                                SKIP_REGULAR_EXPRESSION "ostrel-dat deb test skipped")
endif()
