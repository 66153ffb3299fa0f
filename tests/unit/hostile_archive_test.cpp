// Damaged and hostile archives: one valid image, one named patch per fault
// class, and the step and error each must end in. Opening, fetching every file
// and parsing every string table must finish quickly, stay in bounds, keep the
// heap in proportion to the file and end in a value or a DatError, never crash
// or hang; every way of reading (positioned reads, a mapping, memory) must
// end the same way.
#include <time.h>

#include <catch2/catch.hpp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table.hpp"
#include "support/fixture.hpp"
#include "support/heap_meter.hpp"
#include "support/hostile_archives.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;

namespace {

// The heap a reader may use for an archive of `file_size` bytes: a small
// multiple of it (the index and the walk's record of visited nodes take a few
// bytes per byte of directory; a fetched file, its size), plus a fixed
// allowance for the bookkeeping of any archive.
constexpr std::int64_t heap_bound(std::uint64_t file_size) {
  return 4 * static_cast<std::int64_t>(file_size) + 64 * 1024;
}

using Ends = HostileEnds;

const char* to_string(Ends ends) {
  switch (ends) {
    case Ends::Clean:
      return "clean";
    case Ends::Open:
      return "open";
    case Ends::Fetch:
      return "fetch";
    case Ends::Parse:
      return "parse";
  }
  return "?";
}

struct Outcome {
  Ends ends = Ends::Clean;
  std::optional<DatError> error;
  std::int64_t peak_heap = -1;  // -1 when not measured
  double seconds = 0;           // CPU time, reported when a check fails; a hang
                                // is ended by the test timeout, not asserted here

  std::string describe() const {
    return std::string(to_string(ends)) + (error ? ": " + error->message() : "");
  }
};

// Opens the archive, its file at `path` or its `bytes` in memory, fetches
// every file and parses every string table, the way a reader of real archives
// does; stops at the first error.
Outcome read_everything(const std::filesystem::path& path, std::span<const std::uint8_t> image,
                        OpenOptions options) {
  auto db = options.read_method == ReadMethod::Memory ? DatDatabase::open_memory(image)
                                                      : DatDatabase::open(path, options);
  if (!db) return {Ends::Open, std::move(db.error())};
  for (const auto& [id, entry] : db->files()) {
    auto bytes = db->get_file(id);
    if (!bytes) return {Ends::Fetch, std::move(bytes.error())};
    if (from_id_in_dat(id, db->dat_kind()) != DatFileType::StringTable) continue;
    ByteCursor cursor(*bytes);
    auto table = StringTable::read(cursor);
    if (!table) return {Ends::Parse, DatError(std::move(table.error()))};
  }
  return {};
}

// CPU time of the calling thread, which load on the machine does not inflate.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// read_everything with its peak heap and CPU time.
Outcome measure(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                OpenOptions options) {
  const bool metered = HeapMeter::available();
  const double began = thread_cpu_seconds();
  if (metered) HeapMeter::start();
  Outcome outcome = read_everything(path, bytes, options);
  if (metered) outcome.peak_heap = HeapMeter::stop().peak_bytes;
  outcome.seconds = thread_cpu_seconds() - began;
  return outcome;
}

// Every way of reading one image, `bytes` written to the file at `path`: the
// same end and message, and each within the heap bound.
Outcome read_every_way(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const Outcome positioned = measure(path, bytes, {ReadMethod::PositionedReads});
  const Outcome ahead = measure(path, bytes, {ReadMethod::PositionedReads, true});
  const Outcome mapped = measure(path, bytes, {ReadMethod::MemoryMap});
  const Outcome memory = measure(path, bytes, {ReadMethod::Memory});
  INFO("positioned reads: " << positioned.describe());
  INFO("reading ahead: " << ahead.describe());
  INFO("memory map: " << mapped.describe());
  INFO("memory: " << memory.describe());
  CHECK(positioned.describe() == ahead.describe());
  CHECK(positioned.describe() == mapped.describe());
  CHECK(positioned.describe() == memory.describe());
  for (const Outcome* o : {&positioned, &ahead, &mapped, &memory}) {
    INFO("peak heap " << o->peak_heap << " bytes for a file of " << bytes.size());
    CHECK(o->peak_heap <= heap_bound(bytes.size()));
  }
  return positioned;
}

}  // namespace

TEST_CASE("Hostile archives end in the error of their fault class", "[hostile]") {
  const auto row = GENERATE(from_range(hostile_rows()));
  INFO(row.name);
  BaseImage base;
  {
    const auto valid_bytes = base.image.bytes();
    TempFile valid(valid_bytes);
    REQUIRE(read_everything(valid.path(), valid_bytes, {ReadMethod::PositionedReads}).ends ==
            Ends::Clean);
  }
  row.patch(base);
  const auto bytes = base.image.bytes();
  TempFile file(bytes);
  const Outcome outcome = read_every_way(file.path(), bytes);
  INFO(outcome.describe() << " after " << outcome.seconds << " s of CPU time");
  CHECK(outcome.ends == row.ends);
  if (row.ends != Ends::Clean) CHECK(outcome.error->kind() == row.kind);
}

TEST_CASE("Messages of refused archives name the offset or value at fault", "[hostile]") {
  BaseImage base;
  base.image.patch_node_branch(base.root, 1, base.root);
  const auto cycle_bytes = base.image.bytes();
  TempFile cycle(cycle_bytes);
  const Outcome outcome = read_every_way(cycle.path(), cycle_bytes);
  REQUIRE(outcome.error.has_value());
  char expected[96];
  std::snprintf(expected, sizeof expected,
                "Corruption detected: directory node 0x%08X is reached more than once", base.root);
  CHECK(outcome.error->message() == expected);

  BaseImage small;
  small.image.header().block_size = 4;
  const auto tiny_bytes = small.image.bytes();
  TempFile tiny_blocks(tiny_bytes);
  CHECK(read_every_way(tiny_blocks.path(), tiny_bytes).error->message().find("block size 4") !=
        std::string::npos);
}

TEST_CASE("Every byte of header and root node flipped ends in the bytes or a DatError",
          "[hostile][sweep]") {
  // A small archive with a two-level tree, plain, compressed and string table
  // files, at a block size that makes the root node a chain of seven blocks.
  constexpr std::uint32_t kBlockSize = 256;
  ArchiveSpec spec;
  spec.block_size = kBlockSize;
  spec.max_entries_per_node = 2;
  for (std::uint32_t i = 0; i < 3; ++i) {
    StringTableSpec table;
    table.id = 0x23000000U + i;
    table.entries.push_back({.key = i, .strings = {u"Hi", u"there"}, .variables = {i}});
    spec.files.push_back({.id = table.id, .data = encode_string_table(table), .compress = i == 1});
    spec.files.push_back({.id = 0x06000000U + i,
                          .data = std::vector<std::uint8_t>(200 + 150 * i, 'x'),
                          .compress = i == 2});
  }
  const BuiltArchive built = build_archive(spec);
  const std::uint32_t root = built.root_offset;
  const std::uint64_t root_end = root + blocks_for(kNodeSize, kBlockSize) * kBlockSize;
  // The bytes of the root the walk reads: its blocks' links, the slots, the
  // count and the entries.
  const std::uint32_t entry_count =
      get_u32(built.bytes, chain_byte_offset(root, kNodeEntryCountPos, kBlockSize));
  std::vector<bool> walked(built.bytes.size(), false);
  for (std::size_t pos = 0; pos < node_entry_pos(entry_count); ++pos)
    walked[chain_byte_offset(root, pos, kBlockSize)] = true;
  for (std::uint64_t at = root; at < root_end; at += kBlockSize)
    std::fill_n(walked.begin() + static_cast<std::ptrdiff_t>(at), 4, true);

  // Every byte of the header and of the root's blocks inverted; those the
  // walk reads, and the header's, also with the low bit flipped (an offset
  // one off, a count one more or less); every 13th byte of the rest inverted.
  struct Flip {
    std::uint64_t at;
    std::uint8_t mask;
  };
  std::vector<Flip> flips;
  for (std::uint64_t at = 0; at < built.bytes.size(); ++at) {
    const bool header = at >= kHeaderMagicAt && at < kHeaderEnd;
    const bool in_root = at >= root && at < root_end;
    if (header || in_root || at % 13 == 0) flips.push_back({at, 0xFF});
    if (header || walked[at]) flips.push_back({at, 0x01});
  }

  TempFile file(built.bytes);
  std::vector<std::uint8_t> variant = built.bytes;
  std::size_t refused = 0;
  double slowest = 0;
  for (const Flip& flip : flips) {
    variant[flip.at] ^= flip.mask;
    write_file(file.path(), variant);
    INFO("byte " << flip.at << " xor 0x" << std::hex << int{flip.mask});
    const Outcome outcome = read_every_way(file.path(), variant);
    if (outcome.error) {
      ++refused;
      CHECK_FALSE(outcome.error->message().empty());
    }
    slowest = std::max(slowest, outcome.seconds);
    variant[flip.at] ^= flip.mask;
  }
  INFO(flips.size() << " variants, " << refused << " refused, slowest " << slowest << " s");
  CHECK(refused > 0);
}
