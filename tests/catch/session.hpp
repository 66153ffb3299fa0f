// Runs Catch's session: what a test executable's main() ends with.
#pragma once

namespace ostrel_dat::testing {

int run_catch_session(int argc, char** argv);

}  // namespace ostrel_dat::testing
