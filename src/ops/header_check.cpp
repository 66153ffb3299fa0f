// The header's fields against the file's size and the format's rules.
#include "ostrel_dat/ops/header_check.hpp"

#include "ostrel_dat/hex.hpp"

namespace ostrel_dat::ops {
namespace {

// A block holds a 4-byte link; below 8 bytes it carries at most 3 bytes of
// data, which no writer of the format would choose.
constexpr std::uint32_t kMinBlockSize = 8;

}  // namespace

std::string describe(const HeaderProblem& problem) {
  return problem.field + ' ' + problem.value + ": " + problem.reason;
}

std::vector<HeaderProblem> header_problems(const DatHeader& header, std::uint64_t file_size) {
  std::vector<HeaderProblem> out;
  if (header.magic != DatHeader::kMagic) {
    out.push_back({"magic", hex_id(header.magic), "not " + hex_id(DatHeader::kMagic), true});
  }
  if (header.block_size < kMinBlockSize) {
    out.push_back({"block_size", std::to_string(header.block_size),
                   "below " + std::to_string(kMinBlockSize) + ", too small to hold data", false});
  }
  if (header.file_size != file_size) {
    out.push_back({"file_size", std::to_string(header.file_size),
                   "the file has " + std::to_string(file_size) + " bytes", false});
  }
  // Offset 0 is how an empty archive says it has no directory.
  if (header.root_offset != 0 && header.root_offset >= file_size) {
    out.push_back({"root_offset", hex_id(header.root_offset),
                   "outside the " + std::to_string(file_size) + "-byte file", true});
  }
  return out;
}

}  // namespace ostrel_dat::ops
