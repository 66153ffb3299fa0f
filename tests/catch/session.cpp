// Catch's own implementation, compiled once for every test executable
// instead of once in each: it is the slowest file of the suite to compile.
#define CATCH_CONFIG_RUNNER
#include "session.hpp"

#include <catch2/catch.hpp>

int ostrel_dat::testing::run_catch_session(int argc, char** argv) {
  return Catch::Session().run(argc, argv);
}
