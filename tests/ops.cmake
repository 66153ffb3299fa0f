# Tests of the engine library ostrel_dat_ops through its public headers:
# opening, the budget and shared chains under it, stopping, what its
# engines keep in memory, and the import of translated texts.
add_executable(ostrel_dat_ops_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/archive_open_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/budget_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/byte_bounded_lru_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/cache_memory_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/cancel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/content_hash_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/export_memory_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/ordered_parallel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/read_ways_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/search_memory_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/stored_text_match_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/text_import_fixture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/text_import_errors_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/text_import_gettext_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/text_import_memory_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/text_import_po_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/text_import_round_trip_test.cpp)
target_link_libraries(ostrel_dat_ops_tests PRIVATE ostrel::dat_ops ostrel_dat_testsupport
                                                   ostrel_dat_catch_main ostrel_dat_warnings)
catch_discover_tests(ostrel_dat_ops_tests EXTRA_ARGS ${OSTREL_DAT_CATCH_ARGS}
                     PROPERTIES LABELS ops)
# The engines' runner, budget, shared chains and stopping are concurrency
# code: under ThreadSanitizer the whole suite runs as one test labelled
# "threads", which the tsan preset selects.
if(OSTREL_DAT_SANITIZE MATCHES "thread")
  add_test(NAME ostrel_dat_ops_threads COMMAND ostrel_dat_ops_tests)
  set_tests_properties(ostrel_dat_ops_threads PROPERTIES LABELS threads TIMEOUT 600)
  add_dependencies(ostrel_dat_threads_tests ostrel_dat_ops_tests)
endif()
