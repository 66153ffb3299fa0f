// A deterministic stand-in for a real local-language archive, for running the
// parity check where no real archive is at hand and for benchmarks.
//
// At scale 1 it holds a few thousand string tables of varied shapes (short
// interface labels, messages with plural variants and variables, long help
// and lore texts, the odd very large list), about a third of them stored
// compressed, with letters outside ASCII and characters beyond the Basic
// Multilingual Plane; beside them fonts, textures, layouts and enum mappers
// of plausible sizes. The directory is a tree of several levels. The known
// table 0x2300000A holds exactly 0x014152D5 -> "Left Alt" and
// 0x04CD833C -> "Left Ctrl". Block size 1024 and dataset 3 make it a Local
// archive. Every table is English, names its own identifier and has no bytes
// after its last entry, so the parity check passes on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/archive_builder.hpp"

namespace ostrel_dat::fixture {

// What the archive holds, counted the way the parity check counts: entries
// are distinct keys per table, variants the texts of those entries.
struct SampleFigures {
  std::size_t string_tables = 0;
  std::uint64_t entries = 0;
  std::uint64_t string_variants = 0;
  std::size_t other_files = 0;
  std::size_t compressed_files = 0;
};

struct SampleArchive {
  BuiltArchive archive;
  SampleFigures figures;
};

// About how many bytes scale 1 writes; every scale step adds as much again.
inline constexpr std::uint64_t kSampleBytesPerScale = 28'000'000;

// The same archive for the same scale on every run and machine. `scale`
// multiplies the number of files of every kind (0 counts as 1); sizes and
// shapes are drawn from the same distributions, so the archive grows about
// linearly. A positive `changed_files` gives a variant for comparisons: that
// many files other than string tables, spread evenly, get their last byte
// inverted (at most all of them); every other file keeps its bytes.
SampleArchive make_sample_archive(unsigned scale = 1, std::size_t changed_files = 0);

}  // namespace ostrel_dat::fixture
