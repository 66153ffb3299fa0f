// A program that uses the installed engine library as an outside project
// would: its umbrella header, with RE2's and xxHash's headers out of reach,
// linked through the CMake package or through pkg-config.
#include <cstdio>
#include <fstream>
#include <string>

#include "ostrel_dat/ops/ops.hpp"

int main(int argc, char** argv) {
  using namespace ostrel_dat;
  int failures = 0;
  auto expect = [&failures](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "ops consumer: %s\n", what);
      ++failures;
    }
  };

  const std::string scratch = std::string(argc > 1 ? argv[1] : ".") + "/not-an-archive.txt";
  std::ofstream(scratch) << "plain text, not an archive\n";
  auto text = ops::open_archive(scratch);
  expect(!text && text.error().kind() == ops::OpenRefusal::NotArchive &&
             text.error().message().starts_with("not a .dat archive ("),
         "a text file is refused as not an archive");
  auto directory = ops::open_archive("/");
  expect(!directory && directory.error().message() == "not a .dat archive (a directory)",
         "a directory is refused");
  // Compiled RE2 and xxHash are linked in, out of sight.
  ops::SearchOptions options;
  options.pattern = "r(i)ch";
  auto search = ops::CompiledSearch::compile(options);
  expect(search && search->find_in_text("Zurich rich").size() == 2, "a search finds its matches");
  expect(ops::content_hash({}) == ops::content_hash({}), "hashing");

  if (failures == 0) std::puts("ops consumer: ok");
  return failures == 0 ? 0 : 1;
}
