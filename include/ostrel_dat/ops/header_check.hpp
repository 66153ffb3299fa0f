// The header fields a reader depends on, judged against the file they came
// from. The library reads leniently whatever it can; the engines say what is
// wrong. A header whose magic is not the format's, or whose root node lies
// outside the file, is the sign of a file that is no .dat archive: when
// such a file fails to open, that is the reason given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ostrel_dat/dat_header.hpp"

namespace ostrel_dat::ops {

struct HeaderProblem {
  std::string field;   // "magic", "block_size", "file_size", "root_offset"
  std::string value;   // as info shows it, e.g. "27819408" or "0x00005442"
  std::string reason;  // e.g. "the file has 27000000 bytes"
  bool not_archive = false;  // a sign that the file is no .dat archive

  friend bool operator==(const HeaderProblem&, const HeaderProblem&) = default;
};

// "file_size 27819408: the file has 27000000 bytes".
std::string describe(const HeaderProblem& problem);

// The problems of `header` in a file of `file_size` bytes, in field order.
std::vector<HeaderProblem> header_problems(const DatHeader& header, std::uint64_t file_size);

}  // namespace ostrel_dat::ops
