// ostrel-dat extract: files written as DIR/<TypeName>/<ID as 8 hex digits>.bin.
//
// Names come only from the type catalogue and the identifier's hex digits, so
// no archive content reaches a path. What could still carry a write outside
// DIR is the file system itself: a type folder that already exists as a
// symbolic link, or a link planted where a file will go. Type folders are
// therefore resolved and checked to lie directly in DIR, and files are
// created with O_EXCL | O_NOFOLLOW, which also means an existing file is
// never overwritten unless --force first removes it.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "archive.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "file_id.hpp"

namespace ostrel_dat::cli {
namespace {

namespace fs = std::filesystem;

struct ExtractOptions {
  fs::path archive;
  fs::path dir;
  std::vector<std::string> ids;
  std::vector<std::string> types;
  bool raw = false;
  bool force = false;
};

enum class WriteResult { Written, Exists, Failed };

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

int create_exclusive(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

WriteResult write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes, bool force) {
  int fd = create_exclusive(path);
  if (fd < 0 && errno == EEXIST) {
    if (!force) return WriteResult::Exists;
    // unlink removes a link itself, never what it points to.
    if (::unlink(path.c_str()) != 0) {
      std::cerr << "ostrel-dat: cannot replace " << path.string() << ": " << std::strerror(errno)
                << '\n';
      return WriteResult::Failed;
    }
    fd = create_exclusive(path);
  }
  if (fd < 0) {
    std::cerr << "ostrel-dat: cannot create " << path.string() << ": " << std::strerror(errno)
              << '\n';
    return WriteResult::Failed;
  }
  const bool ok = write_all(fd, bytes);
  const int saved = errno;
  if (::close(fd) != 0 || !ok) {
    std::cerr << "ostrel-dat: cannot write " << path.string() << ": "
              << std::strerror(ok ? errno : saved) << '\n';
    return WriteResult::Failed;
  }
  return WriteResult::Written;
}

// A type name is one path component of letters only; checked anyway, since
// this is what stands between the archive and the file system.
bool is_plain_component(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// DIR/<name>, created if missing; nothing if it is, or resolves to, anything
// but a directory directly inside `root` (which is canonical).
std::optional<fs::path> type_folder(const fs::path& root, std::string_view name) {
  if (!is_plain_component(name)) return std::nullopt;
  const fs::path folder = root / name;
  std::error_code ec;
  fs::create_directory(folder, ec);
  if (ec) {
    std::cerr << "ostrel-dat: cannot create " << folder.string() << ": " << ec.message() << '\n';
    return std::nullopt;
  }
  const fs::path resolved = fs::canonical(folder, ec);
  if (ec || resolved != folder || !fs::is_directory(resolved, ec)) {
    std::cerr << "ostrel-dat: " << folder.string()
              << " is not a directory inside the output directory; not writing there\n";
    return std::nullopt;
  }
  return resolved;
}

std::optional<std::vector<std::uint32_t>> select_ids(const DatDatabase& db,
                                                     const std::vector<std::uint32_t>& ids,
                                                     const std::vector<DatFileType>& types) {
  if (ids.empty() && types.empty()) return sorted_ids(db);
  if (!all_present(db, ids)) return std::nullopt;
  std::vector<std::uint32_t> out = ids_of_types(db, types);
  out.insert(out.end(), ids.begin(), ids.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

int run_extract(const ExtractOptions& options) {
  auto ids = parse_file_ids(options.ids);
  if (!ids) return kExitUsage;
  auto types = parse_type_filter(options.types);
  if (!types) return kExitUsage;
  auto db = open_archive(options.archive);
  if (!db) return kExitUsage;
  auto selected = select_ids(*db, *ids, *types);
  if (!selected) return kExitUsage;

  std::error_code ec;
  fs::create_directories(options.dir, ec);
  const fs::path root = ec ? fs::path() : fs::canonical(options.dir, ec);
  if (ec) {
    std::cerr << "ostrel-dat: cannot use " << options.dir.string()
              << " as output directory: " << ec.message() << '\n';
    return kExitProblems;
  }

  std::size_t written = 0;
  std::size_t existing = 0;
  std::size_t failed = 0;
  for (std::uint32_t id : *selected) {
    auto folder = type_folder(root, type_name(file_type_of(*db, id)));
    if (!folder) {
      ++failed;
      continue;
    }
    auto bytes = options.raw ? db->get_stored_file(id) : db->get_file(id);
    if (!bytes) {
      std::cerr << "ostrel-dat: " << format_file_id(id) << ": " << bytes.error().message() << '\n';
      ++failed;
      continue;
    }
    const fs::path target = *folder / (hex8(id) + ".bin");
    switch (write_new_file(target, *bytes, options.force)) {
      case WriteResult::Written:
        ++written;
        break;
      case WriteResult::Exists:
        std::cerr << "ostrel-dat: " << target.string()
                  << " already exists; not overwritten (use --force)\n";
        ++existing;
        break;
      case WriteResult::Failed:
        ++failed;
        break;
    }
  }

  std::cout << "Extracted " << written << " of " << selected->size() << " files to "
            << options.dir.string();
  if (existing > 0) std::cout << "; " << existing << " already existed";
  if (failed > 0) std::cout << "; " << failed << " failed";
  std::cout << '\n';
  return existing + failed == 0 ? kExitOk : kExitProblems;
}

}  // namespace

void add_extract_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* sub = app.add_subcommand(
      "extract",
      "Write files as DIR/<TypeName>/<ID as 8 hex digits>.bin: all of them, or those named by ID "
      "or --type");
  sub->add_option("ARCHIVE", options->archive, "The .dat archive")->required();
  sub->add_option("DIR", options->dir, "Output directory, created if missing")->required();
  sub->add_option("ID", options->ids, "File IDs to extract, hexadecimal (0x2300000A) or decimal");
  sub->add_option("--type", options->types, "Also every file of this type (repeatable)")
      ->type_name("NAME")
      ->allow_extra_args(false);
  sub->add_flag("--raw", options->raw, "Write the stored bytes, not expanded");
  sub->add_flag("-f,--force", options->force, "Replace files that already exist");
  sub->callback([options, &action] { action = [options] { return run_extract(*options); }; });
}

}  // namespace ostrel_dat::cli
