// The mount tests need /dev/fuse and fusermount3; without them every test
// reports itself skipped (status 77, which ctest counts as a skip), naming
// what is missing. Listing the tests needs neither.
#include <iostream>
#include <string>
#include <string_view>

#include "mount_tool.hpp"
#include "session.hpp"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::string_view(argv[i]).starts_with("--list");
  if (!listing) {
    if (const std::string missing = ostrel_dat::fixture::missing_fuse(); !missing.empty()) {
      std::cout << "ostrel-dat mount tests skipped: " << missing << '\n';
      return 77;
    }
  }
  return ostrel_dat::testing::run_catch_session(argc, argv);
}
