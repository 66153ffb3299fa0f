# Tests of the engine library ostrel_dat_ops through its public headers:
# the budget and shared chains under it, stopping, and what its engines
# keep in memory.
add_executable(ostrel_dat_ops_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/budget_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/cancel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/content_hash_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/export_memory_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/ordered_parallel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/search_memory_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ops/stored_text_match_test.cpp)
target_link_libraries(ostrel_dat_ops_tests PRIVATE ostrel::dat_ops ostrel_dat_testsupport
                                                   Catch2::Catch2 ostrel_dat_warnings)
catch_discover_tests(ostrel_dat_ops_tests EXTRA_ARGS ${OSTREL_DAT_CATCH_ARGS}
                     PROPERTIES LABELS ops)
