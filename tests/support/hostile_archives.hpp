// The hostile-archive table: one valid image to damage and a named patch per
// fault class, with the step and the error kind reading it must end in.
// Shared by the library's tests and by the C API's suite, which holds its
// results to the library's on every row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ostrel_dat/dat_error.hpp"
#include "support/archive_image.hpp"

namespace ostrel_dat::fixture {

// A valid archive to damage. The root (inner, one entry for file 1) has two
// leaf children; the right leaf also lists a string table (0x23000001) and a
// small plain file (4), each in one block of its own with room to replace
// the payload. File 1 takes three blocks.
struct BaseImage {
  static constexpr std::uint32_t kTableId = 0x23000001;
  static constexpr std::size_t kTableIndex = 1;  // in the right leaf
  static constexpr std::size_t kSmallIndex = 2;
  static constexpr std::size_t kPayloadRoom = 1000;

  ArchiveImage image{1024};
  std::uint32_t file = 0;
  std::uint32_t table = 0;
  std::uint32_t small = 0;
  std::uint32_t root = 0;
  std::uint32_t left = 0;
  std::uint32_t right = 0;

  BaseImage();

  // Replaces the stored bytes of the right leaf's entry `index`, whose chain
  // starts at `chain`, and its size.
  void set_payload(std::size_t index, std::uint32_t chain, std::span<const std::uint8_t> bytes);
  void set_table(std::span<const std::uint8_t> bytes) { set_payload(kTableIndex, table, bytes); }

  static std::uint32_t size_of(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes.size());
  }
};

// Where reading a damaged archive (opening it, fetching every file, parsing
// every string table) stops.
enum class HostileEnds : std::uint8_t { Clean, Open, Fetch, Parse };

struct HostileRow {
  const char* name;
  std::function<void(BaseImage&)> patch;
  HostileEnds ends;
  DatErrorKind kind;  // unused when the row ends clean
};

// Every row, in a fixed order.
const std::vector<HostileRow>& hostile_rows();

}  // namespace ostrel_dat::fixture
