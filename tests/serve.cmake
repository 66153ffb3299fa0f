# Tests of `ostrel-dat serve`: the JSON API over HTTP (a Catch program that
# starts the server on fixture archives and compares its answers with the
# library's own), a table of hostile requests sent raw over a socket, a crowd
# of connections without the token, searches and files of hostile archives
# against the server's time and memory, and one walk through the page in a
# headless Chromium driven by Selenium.
find_package(nlohmann_json CONFIG REQUIRED)
find_package(ZLIB REQUIRED)

add_library(ostrel_dat_serve_archives STATIC ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_archives.cpp)
target_link_libraries(ostrel_dat_serve_archives PUBLIC ostrel_dat_testsupport
                                                PRIVATE ostrel_dat_warnings)

add_executable(write_serve_archives ${CMAKE_CURRENT_SOURCE_DIR}/serve/write_serve_archives.cpp)
target_link_libraries(write_serve_archives PRIVATE ostrel_dat_serve_archives ostrel_dat_warnings)

add_executable(ostrel_dat_serve_tests
               ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_api_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_hostile_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_crowd_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_search_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_cache_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_units_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/serve/http_client.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/serve/hostile_crowd.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/serve/library_answers.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/serve/server_process.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/tool/tool_runner.cpp)
target_link_libraries(ostrel_dat_serve_tests PRIVATE ostrel_dat_serve_archives ostrel_dat_serve
                                                     ostrel_dat_catch_main
                                                     nlohmann_json::nlohmann_json
                                                     ZLIB::ZLIB
                                                     ostrel_dat_warnings)
target_compile_definitions(ostrel_dat_serve_tests PRIVATE
                           OSTREL_DAT_TOOL="$<TARGET_FILE:ostrel-dat>")
add_dependencies(ostrel_dat_serve_tests ostrel-dat)
catch_discover_tests(ostrel_dat_serve_tests EXTRA_ARGS ${OSTREL_DAT_CATCH_ARGS}
                       PROPERTIES LABELS serve)

# Debian's interpreter, which has Selenium; a missing one fails the test
# rather than dropping it.
find_program(OSTREL_DAT_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT OSTREL_DAT_DEBIAN_PYTHON)
  set(OSTREL_DAT_DEBIAN_PYTHON /usr/bin/python3)
endif()
add_test(NAME "ostrel-dat serve: browser walk-through"
         COMMAND ${OSTREL_DAT_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/serve/browser_test.py
                 --tool $<TARGET_FILE:ostrel-dat>
                 --write-archives $<TARGET_FILE:write_serve_archives>
                 --out ${CMAKE_CURRENT_BINARY_DIR}/serve-browser)
set_tests_properties("ostrel-dat serve: browser walk-through"
                     PROPERTIES LABELS "serve;browser" TIMEOUT 300)
