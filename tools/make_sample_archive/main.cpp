// make_sample_archive OUT.dat [--scale N] [--changed N]: writes the sample local-language
// archive and prints what it holds, in the numbers the parity check reports.
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "support/sample_archive.hpp"
#include "support/temp_file.hpp"

namespace {

using ostrel_dat::fixture::kSampleBytesPerScale;

// At about 2.8 GB the archive keeps well inside the 4 GiB that its 32-bit
// offsets can address.
constexpr unsigned kMaxScale = 100;

// Writes to `out`, which is stdout for --help and stderr when no output path is given. The last
// figure rounds 200 MB to the nearest whole scale. At about 28 MB per scale (2.8 GB over kMaxScale
// 100), (200'000'000 + 14'000'000) / 28'000'000 is 7 after integer division.
void print_usage(std::FILE* out) {
  std::fprintf(out,
               "usage: make_sample_archive OUT.dat [--scale N] [--changed N]\n"
               "\n"
               "Writes a deterministic local-language archive (block size 1024) of string\n"
               "tables, about a third of them compressed, beside fonts, textures, layouts\n"
               "and enum mappers; it includes the known table 0x2300000A. The same scale\n"
               "gives the same bytes on every run.\n"
               "\n"
               "  --scale N   multiply the number of files of every kind by N (1..%u,\n"
               "              default 1). Each step adds about %llu MB: scale 1 holds\n"
               "              about 4000 string tables, and --scale %llu gives about 200 MB\n"
               "              for benchmarks. Writing takes about three times the\n"
               "              archive's size in memory.\n"
               "  --changed N invert the last byte of N files other than string tables,\n"
               "              spread evenly (default 0): a second archive to compare\n"
               "              with the first, which differs in N files\n"
               "  -h, --help  show this text\n",
               kMaxScale, static_cast<unsigned long long>(kSampleBytesPerScale / 1'000'000),
               static_cast<unsigned long long>((200'000'000 + kSampleBytesPerScale / 2) /
                                               kSampleBytesPerScale));
}

// Defaults match the help text: scale 1 and no changed files. `out` stays empty until a positional
// argument arrives; parse_args tracks that with have_out instead of testing the path.
struct Options {
  std::filesystem::path out;
  unsigned scale = 1;
  unsigned changed = 0;
};

// Accepts only a decimal number that fills all of `text` and lies within [low, high]. from_chars
// stops at the first non-digit, so "12x" leaves `end` short and is refused. "", a sign, and values
// too large for unsigned (result_out_of_range) fail as well.
std::optional<unsigned> parse_number(std::string_view text, unsigned low, unsigned high) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// The value of `--name V` or `--name=V` at argv[i], moving i past it; nothing
// after printing why.
std::optional<std::string_view> option_value(int argc, char** argv, int& i,
                                             std::string_view name) {
  const std::string_view arg = argv[i];
  // With `--name=V` the argument is longer than the name, and the value starts just past the '='.
  // "--scale=5" (name length 7) gives substr(8) = "5". "--scale=" gives an empty value, which
  // parse_number then refuses.
  if (arg.size() > name.size()) return arg.substr(name.size() + 1);
  // In the separate form the value is the next argument, consumed even if it starts with '-'; at
  // the end of argv there is none.
  if (i + 1 >= argc) {
    std::fprintf(stderr, "make_sample_archive: %s needs a value\n", argv[i]);
    return std::nullopt;
  }
  return argv[++i];
}

// The options, or nothing after printing why (or the help) and setting `status`.
std::optional<Options> parse_args(int argc, char** argv, int& status) {
  Options options;
  bool have_out = false;
  // Arguments are taken in order, so a later --scale overrides an earlier one, and an error before
  // --help stops parsing before the help is seen.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      print_usage(stdout);
      status = 0;
      return std::nullopt;
    }
    if (arg == "--scale" || arg.starts_with("--scale=")) {
      const auto value = option_value(argc, argv, i, "--scale");
      const auto scale = value ? parse_number(*value, 1, kMaxScale) : std::nullopt;
      // A missing value was already reported by option_value, so only a value parse_number rejects
      // gets the range message here.
      if (!scale) {
        if (value)
          std::fprintf(stderr, "make_sample_archive: --scale takes a whole number from 1 to %u\n",
                       kMaxScale);
        status = 2;
        return std::nullopt;
      }
      options.scale = *scale;
    } else if (arg == "--changed" || arg.starts_with("--changed=")) {
      const auto value = option_value(argc, argv, i, "--changed");
      const auto changed = value ? parse_number(*value, 0, 1'000'000) : std::nullopt;
      if (!changed) {
        if (value)
          std::fprintf(stderr, "make_sample_archive: --changed takes a whole number\n");
        status = 2;
        return std::nullopt;
      }
      options.changed = *changed;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "make_sample_archive: unknown option %s\n", argv[i]);
      status = 2;
      return std::nullopt;
    } else if (have_out) {
      std::fprintf(stderr, "make_sample_archive: more than one output path\n");
      status = 2;
      return std::nullopt;
    } else {
      options.out = arg;
      have_out = true;
    }
  }
  // With no output path, the full usage goes to stderr with status 2; --help instead uses stdout
  // and status 0.
  if (!have_out) {
    print_usage(stderr);
    status = 2;
    return std::nullopt;
  }
  return options;
}

// Written beside the target and renamed into place, so an interrupted run
// never leaves a partial archive under the final name.
void write_archive(const std::filesystem::path& out, const std::vector<std::uint8_t>& bytes) {
  // create_directories does nothing when the directory already exists. It and rename throw
  // filesystem_error on failure, and main reports that with status 1.
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
  std::filesystem::path partial = out;
  // Appends to the whole file name, so out.dat becomes out.dat.partial in the same directory, and
  // the rename stays within one filesystem.
  partial += ".partial";
  ostrel_dat::fixture::write_file(partial, bytes);
  std::filesystem::rename(partial, out);
}

}  // namespace

// Exit status is 0 on success or --help, 2 for a usage error, and 1 when building or writing the
// archive throws.
int main(int argc, char** argv) {
  int status = 0;
  const auto options = parse_args(argc, argv, status);
  // parse_args sets `status` only on the paths that return no options.
  if (!options) return status;
  try {
    const auto sample = ostrel_dat::fixture::make_sample_archive(options->scale, options->changed);
    write_archive(options->out, sample.archive.bytes);
    const auto& f = sample.figures;
    std::printf("Wrote %s: %zu bytes, %zu files (%zu compressed), directory of %zu levels\n",
                options->out.c_str(), sample.archive.bytes.size(), f.string_tables + f.other_files,
                f.compressed_files, sample.archive.tree_height);
    std::printf("%zu StringTable records, %llu total entries (%llu string variants)\n",
                f.string_tables, static_cast<unsigned long long>(f.entries),
                static_cast<unsigned long long>(f.string_variants));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample_archive: %s\n", e.what());
    return 1;
  }
  return 0;
}
