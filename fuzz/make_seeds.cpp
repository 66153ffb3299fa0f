// Writes the seed corpora of the fuzz targets, one directory per target:
//   fuzz_make_seeds OUTDIR
// Seeds are small well-formed inputs made by the fixture writers, so the
// fuzzer starts from deep inside each format instead of guessing its way in:
// archives of several block sizes, tree shapes and kinds with plain,
// compressed and string table files; string tables; compressed payloads and
// data to compress; packed integers; identifiers.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> text_bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

StringTableSpec sample_table(std::uint32_t id, std::size_t entries) {
  StringTableSpec table{.id = id};
  for (std::uint32_t k = 0; k < entries; ++k) {
    StringTableEntrySpec entry{.key = 0x100 + k, .data_id = 0x100 + k, .flag = 1};
    entry.strings.push_back(utf16_from_utf8("Hello, traveller " + std::to_string(k)));
    if (k % 2 == 1) entry.strings.push_back(u"\xD83D\xDE00 and a lone \xD800 surrogate");
    if (k % 3 == 2) entry.variables = {7, k};
    table.entries.push_back(std::move(entry));
  }
  return table;
}

std::vector<std::uint8_t> repetitive(std::size_t size) {
  std::vector<std::uint8_t> out;
  const std::string_view words = "the quick brown fox jumps over the lazy dog; ";
  while (out.size() < size)
    out.push_back(static_cast<std::uint8_t>(words[out.size() % words.size()]));
  return out;
}

ArchiveSpec archive(std::uint32_t block_size, std::size_t per_node, std::size_t files) {
  ArchiveSpec spec{.block_size = block_size, .max_entries_per_node = per_node};
  for (std::uint32_t i = 0; i < files; ++i) {
    FileSpec f{.id = 0x06000000U + i, .data = repetitive(40 + i * 150 % 700)};
    if (i % 3 == 0) {
      f.id = 0x23000000U + i;
      f.data = encode_string_table(sample_table(f.id, 1 + i % 3));
    }
    f.compress = i % 2 == 1;
    spec.files.push_back(std::move(f));
  }
  return spec;
}

class SeedWriter {
 public:
  explicit SeedWriter(fs::path root) : root_(std::move(root)) {}

  void add(const std::string& target, const std::string& name,
           std::span<const std::uint8_t> bytes) {
    fs::create_directories(root_ / target);
    write_file(root_ / target / name, bytes);
    ++written_;
  }
  std::size_t written() const { return written_; }

 private:
  fs::path root_;
  std::size_t written_ = 0;
};

void archive_seeds(SeedWriter& out) {
  struct Shape {
    std::uint32_t block_size;
    std::size_t per_node;
    std::size_t files;
  };
  // Block sizes from the smallest useful one to the common ones; one lone
  // leaf, two- and three-level trees.
  for (const Shape s : {Shape{1024, 61, 4}, Shape{256, 61, 3}, Shape{256, 2, 5}, Shape{64, 1, 3},
                        Shape{16, 3, 4}, Shape{5, 61, 1}, Shape{1024, 61, 0}}) {
    const auto built = build_archive(archive(s.block_size, s.per_node, s.files));
    out.add("fuzz_open_archive",
            "bs" + std::to_string(s.block_size) + "-m" + std::to_string(s.per_node) + "-n" +
                std::to_string(s.files),
            built.bytes);
  }
  // The Portal and Cell kinds, and an archive with no directory at all.
  ArchiveSpec portal = archive(1024, 61, 2);
  portal.dataset = 1;
  out.add("fuzz_open_archive", "portal", build_archive(portal).bytes);
  ArchiveSpec cell = archive(256, 61, 2);
  cell.dataset = 2;
  out.add("fuzz_open_archive", "cell", build_archive(cell).bytes);
  ArchiveImage empty;
  out.add("fuzz_open_archive", "no-root", empty.bytes());
}

void payload_seeds(SeedWriter& out) {
  for (const std::size_t entries : {0U, 1U, 4U}) {
    const auto table = encode_string_table(sample_table(0x23000001, entries));
    out.add("fuzz_string_table", "table-" + std::to_string(entries), table);
    out.add("fuzz_decompress", "table-" + std::to_string(entries), compress_lzss(table));
    out.add("fuzz_compress", "table-" + std::to_string(entries), table);
  }
  out.add("fuzz_compress", "text", repetitive(600));
  out.add("fuzz_decompress", "text", compress_lzss(repetitive(600)));
  out.add("fuzz_decompress", "literals", compress_lzss(text_bytes("abcdefghijklmnopqrstuvwxyz")));
  std::vector<std::uint8_t> zeros(300, 0);
  out.add("fuzz_decompress", "zeros", compress_lzss(zeros));
  out.add("fuzz_compress", "zeros", zeros);

  std::vector<std::uint8_t> packed;
  for (const std::uint32_t v : {0U, 0x7FU, 0x80U, 0x3FFFU, 0x4000U, 0x3FFFFFFFU, 0x01020403U})
    append_packed_u32(packed, v);
  out.add("fuzz_packed_int", "widths", packed);

  std::vector<std::uint8_t> ids;
  for (const std::uint32_t id : {0x2300000AU, 0xFFFF0001U, 0x0600FFFFU, 0x7800FFFEU, 0x07000001U,
                                 0xA9000100U, 0x00000005U}) {
    for (int shift = 0; shift < 32; shift += 8)
      ids.push_back(static_cast<std::uint8_t>(id >> shift));
  }
  out.add("fuzz_file_type", "ids", ids);
  out.add("fuzz_file_type", "name", text_bytes("stringtable"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  SeedWriter out{fs::path(argv[1])};
  archive_seeds(out);
  payload_seeds(out);
  std::printf("fuzz_make_seeds: %zu seeds in %s\n", out.written(), argv[1]);
  return 0;
}
