// Read counts from /proc/self/io.
#include "support/read_count.hpp"

#include <fstream>
#include <string>

namespace ostrel_dat::fixture {

std::optional<ReadCount> read_count() {
  std::ifstream io("/proc/self/io");
  std::optional<std::uint64_t> calls, bytes;
  std::string name;
  std::uint64_t value = 0;
  // Reads name and value pairs until a read fails; syscr counts read calls and rchar counts bytes
  // read, and both must appear.
  while (io >> name >> value) {
    if (name == "syscr:") calls = value;
    if (name == "rchar:") bytes = value;
  }
  if (!calls || !bytes) return std::nullopt;
  return ReadCount{*calls, *bytes};
}

}  // namespace ostrel_dat::fixture
