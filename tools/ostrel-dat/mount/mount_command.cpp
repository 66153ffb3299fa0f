// ostrel-dat mount: archives as a read-only file system. One archive fills
// the mount point; several get a folder each, named after the file's stem.
// The archives are opened and checked before anything is mounted, so a bad
// one stops the command with the same message and status as elsewhere.
#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "archive.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "fuse_session.hpp"
#include "mount_files.hpp"
#include "mount_tree.hpp"
#include "mounted_archive.hpp"
#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

namespace fs = std::filesystem;

struct MountOptions {
  // The archives, then the mount point: one list, since the command line
  // parser fills a list before a positional that follows it.
  std::vector<fs::path> paths;
  bool foreground = false;
  bool texts = false;
  std::uint64_t cache_size = 256ULL << 20;
  std::vector<std::string> fuse_options;
};

int refuse(const fs::path& mount_point, std::string_view why) {
  std::cerr << "ostrel-dat: " << ops::brief(mount_point.string()) << ": " << why << '\n';
  return kExitUsage;
}

// A mount point as /proc/self/mountinfo writes it: blanks and backslashes
// as three octal digits after a backslash.
std::string unescape_mount_point(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 4 <= field.size()) {
      out += static_cast<char>(std::stoi(std::string(field.substr(i + 1, 3)), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Whether `dir` (absolute, without links) is where something is mounted;
// the fifth field of a mountinfo line is its mount point.
bool listed_as_mount_point(const std::string& dir) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5 && fields >> field; ++i) {}
    if (unescape_mount_point(field) == dir) return true;
  }
  return false;
}

// Whether `dir` is left behind by a FUSE mount whose daemon is gone. Such a
// mount answers every request with ENOTCONN, but the kernel answers stat
// and lookups it has cached without asking; statfs always asks.
bool daemon_gone(const fs::path& dir) {
  struct statvfs st {};
  return ::statvfs(dir.c_str(), &st) != 0 && errno == ENOTCONN;
}

int refuse_gone(const fs::path& mount_point) {
  return refuse(mount_point, "a mount whose daemon is gone; unmount it with fusermount3 -u");
}

// The mount point as an absolute path without links, once it is known to be
// a folder that nothing is mounted on; otherwise the status, the reason
// printed.
std::expected<std::string, int> usable_mount_point(const fs::path& mount_point) {
  struct stat st {};
  if (::stat(mount_point.c_str(), &st) != 0) {
    if (errno == ENOTCONN) return std::unexpected(refuse_gone(mount_point));
    return std::unexpected(refuse(mount_point, std::strerror(errno)));
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(refuse(mount_point, "not a directory"));
  std::error_code error;
  const fs::path absolute = fs::canonical(mount_point, error);
  if (error == std::errc::not_connected) return std::unexpected(refuse_gone(mount_point));
  if (error) return std::unexpected(refuse(mount_point, error.message()));
  struct stat parent {};
  const bool other_device =
      ::stat(absolute.parent_path().c_str(), &parent) == 0 && parent.st_dev != st.st_dev;
  if (absolute == absolute.root_path() || other_device || listed_as_mount_point(absolute)) {
    if (daemon_gone(absolute)) return std::unexpected(refuse_gone(mount_point));
    return std::unexpected(refuse(mount_point,
                                  "something is mounted there already; unmount it first "
                                  "(fusermount3 -u for a FUSE mount)"));
  }
  return absolute.string();
}

std::int64_t modified_time(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

int run_mount(const MountOptions& options) {
  const std::span<const fs::path> paths(options.paths);
  const std::span<const fs::path> archive_paths = paths.first(paths.size() - 1);
  const fs::path& mount_point = paths.back();
  std::vector<mount::MountedArchive> archives;
  std::set<std::string> folders{"archive.json"};
  for (const fs::path& path : archive_paths) {
    if (path == kStandardInput) {
      std::cerr << "ostrel-dat: mount reads archives from files, not from standard input\n";
      return kExitUsage;
    }
    auto db = open_archive(path);
    if (!db) return exit_status(db.error());
    std::string folder = path.stem().string();
    // "..dat" and "...dat" would make folders "." and "..", which name the
    // folder itself and its parent, so no path would reach them.
    if (archive_paths.size() > 1 && (folder == "." || folder == "..")) {
      std::cerr << "ostrel-dat: " << ops::brief(path.string()) << ": its folder would be named "
                << ops::quote_for_terminal(folder)
                << ", which no path reaches; mount it alone or under another name\n";
      return kExitUsage;
    }
    if (archive_paths.size() > 1 && !folders.insert(folder).second) {
      std::cerr << "ostrel-dat: " << ops::brief(path.string()) << ": its folder would be named "
                << ops::quote_for_terminal(folder)
                << ", like another archive's (or archive.json); mount them apart\n";
      return kExitUsage;
    }
    archives.push_back({path, std::move(folder), std::move(*db), modified_time(path)});
  }
  auto absolute_mount_point = usable_mount_point(mount_point);
  if (!absolute_mount_point) return absolute_mount_point.error();

  mount::ArchiveReads reads(std::move(archives), options.cache_size);
  const mount::MountTree tree(reads.archives(), options.texts, reads.summary_json());
  mount::MountFiles files(reads, tree, mount::report_line);
  return mount::run_session(files, {*absolute_mount_point, options.foreground, options.fuse_options});
}

}  // namespace

void add_mount_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<MountOptions>();
  CLI::App* sub = app.add_subcommand(
      "mount",
      "Show archives as a read-only file system: files as extract names them, "
      "<TypeName>/<ID>.bin, and archive.json (what info --json prints); with several archives, "
      "one folder each, named after the file without its extension");
  sub->add_option("ARCHIVE... MOUNTPOINT", options->paths,
                  "The .dat archives, then the directory to mount them on")
      ->required()
      ->expected(2, CLI::detail::expected_max_vector_size)
      ->type_name("");
  sub->add_flag("-f,--foreground", options->foreground,
                "Stay in the foreground (messages on standard error) until unmounted; otherwise "
                "detach once mounted, and send messages to the system log");
  sub->add_flag("--texts", options->texts,
                "Also show each string table's texts as StringTable/<ID>.tsv, the bytes of "
                "strings --format tsv");
  sub->add_option("--cache-size", options->cache_size,
                  "Bytes of expanded files to keep, with K, M or G for powers of 1024 "
                  "(default 256M)")
      ->transform(CLI::AsSizeValue(false).description(""))
      ->type_name("SIZE");
  sub->add_option("-o", options->fuse_options,
                  "FUSE mount options, e.g. allow_other (other users may read the mount); "
                  "repeatable")
      ->type_name("OPTIONS")
      ->allow_extra_args(false);
  sub->footer(
      "Unmount with fusermount3 -u MOUNTPOINT, or SIGINT/SIGTERM to the mount's process. A file "
      "the archive cannot give reads as an I/O error, with one message naming it.\n"
      "Exit status: 0 unmounted cleanly, 1 the mount failed, 2 a usage error, a mount point "
      "that is busy, left by a killed mount or not a directory, archives whose folders would "
      "clash, or an archive that cannot be opened.\n");
  sub->callback([options, &action] { action = [options] { return run_mount(*options); }; });
}

}  // namespace ostrel_dat::cli
