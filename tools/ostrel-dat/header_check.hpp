// The header fields a reader depends on, judged against the file they came
// from. The library reads leniently whatever it can; the tool says what is
// wrong. A header whose magic is not the format's, or whose root node lies
// outside the file, cannot serve at all: the file is not a .dat archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_dat/dat_header.hpp"

namespace ostrel_dat::cli {

struct HeaderProblem {
  std::string field;   // "magic", "block_size", "file_size", "root_offset"
  std::string value;   // as info shows it, e.g. "27819408"
  std::string reason;  // e.g. "the file has 27000000 bytes"
  bool fatal = false;  // the archive cannot be read with this header
};

// "file_size 27819408: the file has 27000000 bytes".
std::string describe(const HeaderProblem& problem);

// [{"field", "value", "reason"}, ...] for JSON reports.
nlohmann::ordered_json header_problems_json(const std::vector<HeaderProblem>& problems);

// The problems of `header` in a file of `file_size` bytes, in field order.
std::vector<HeaderProblem> header_problems(const DatHeader& header, std::uint64_t file_size);

}  // namespace ostrel_dat::cli
