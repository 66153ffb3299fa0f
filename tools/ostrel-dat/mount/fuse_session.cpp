#include "fuse_session.hpp"

#define FUSE_USE_VERSION 312
#include <fuse.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "exit_status.hpp"
#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::cli::mount {
namespace {

std::atomic<bool> detached{false};

// What the operations share: the files, and those open, which the session
// owns so that files still open when the mount ends (their release never
// comes) are freed with it.
struct Session {
  const MountFiles& files;
  std::mutex mutex;
  std::unordered_map<OpenFile*, std::unique_ptr<OpenFile>> open;
};

Session& session() { return *static_cast<Session*>(fuse_get_context()->private_data); }
const MountFiles& files() { return session().files; }

void* fs_init(fuse_conn_info* conn, fuse_config* config) {
  // Nothing changes under the mount while it lives: the kernel may keep
  // pages, attributes and names (absent ones too) for as long as it likes.
  constexpr double kForever = 365.0 * 24 * 3600;
  config->kernel_cache = 1;
  config->entry_timeout = kForever;
  config->attr_timeout = kForever;
  config->negative_timeout = kForever;
  config->nullpath_ok = 1;
  conn->max_readahead = UINT_MAX;
  return fuse_get_context()->private_data;
}

// Without a path (nullpath_ok: libfuse then builds no path for requests
// that carry a handle), the handle names the node.
int fs_getattr(const char* path, struct stat* st, fuse_file_info* info) {
  if (path != nullptr) return files().stat(path, *st);
  if (info == nullptr) return -ENOENT;
  return files().stat(reinterpret_cast<OpenFile*>(info->fh)->node_number, *st);
}

// A folder's handle is its node number.
int fs_opendir(const char* path, fuse_file_info* info) {
  if (path == nullptr) return -ENOENT;
  auto folder = files().folder(path);
  if (!folder) return folder.error();
  info->fh = files().tree().find(path);
  return 0;
}

// When the kernel asks for attributes with the names (readdirplus), they
// come along, so that `ls -l` needs no request per file. Entries carry their
// own offsets (one past their place: ".", "..", then the children), with
// which libfuse hands each to the kernel as it comes; without them it would
// collect the folder first and give its entries without attributes.
int fs_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t offset,
               fuse_file_info* info, fuse_readdir_flags flags) {
  const Node& folder = files().tree().node(static_cast<std::uint32_t>(info->fh));
  const bool plus = (flags & FUSE_READDIR_PLUS) != 0;
  const auto count = static_cast<off_t>(folder.children.size()) + 2;
  for (off_t place = std::max<off_t>(offset, 0); place < count; ++place) {
    const char* name = place == 0 ? "." : place == 1 ? ".." : nullptr;
    struct stat st {};
    bool with_stat = false;
    if (name == nullptr) {
      const std::uint32_t child = folder.children[static_cast<std::size_t>(place - 2)];
      name = files().tree().node(child).name.c_str();
      // A file whose size cannot be found is listed without attributes; its
      // own lookup then fails.
      with_stat = plus && files().stat(child, st) == 0;
    }
    if (fill(buffer, name, with_stat ? &st : nullptr, place + 1,
             with_stat ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags{}))
      break;
  }
  return 0;
}

int fs_open(const char* path, fuse_file_info* info) {
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  auto file = files().open(path);
  if (!file) return file.error();
  OpenFile* raw = file->get();
  {
    const std::lock_guard lock(session().mutex);
    session().open.emplace(raw, std::move(*file));
  }
  info->fh = reinterpret_cast<std::uint64_t>(raw);
  info->keep_cache = 1;
  return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
  auto* file = reinterpret_cast<OpenFile*>(info->fh);
  if (offset < 0) return -EINVAL;
  size = std::min<size_t>(size, std::numeric_limits<int>::max());
  return static_cast<int>(file->read(static_cast<std::uint64_t>(offset),
                                     std::span(reinterpret_cast<std::uint8_t*>(buffer), size)));
}

int fs_release(const char*, fuse_file_info* info) {
  std::unique_ptr<OpenFile> file;  // freed after the lock is let go
  const std::lock_guard lock(session().mutex);
  auto it = session().open.find(reinterpret_cast<OpenFile*>(info->fh));
  if (it != session().open.end()) {
    file = std::move(it->second);
    session().open.erase(it);
  }
  return 0;
}

int fs_statfs(const char*, struct statvfs* st) {
  files().statfs(*st);
  return 0;
}

fuse_operations operations() {
  fuse_operations ops{};
  ops.init = fs_init;
  ops.getattr = fs_getattr;
  ops.opendir = fs_opendir;
  ops.readdir = fs_readdir;
  ops.open = fs_open;
  ops.read = fs_read;
  ops.release = fs_release;
  ops.statfs = fs_statfs;
  return ops;
}

// The arguments libfuse parses: the mount is read-only whatever -o says,
// and the kernel checks the modes (0444, 0555) itself.
std::vector<std::string> fuse_arguments(const SessionOptions& options) {
  std::vector<std::string> out{"ostrel-dat"};
  for (const std::string& option : options.fuse_options) {
    out.push_back("-o");
    out.push_back(option);
  }
  out.push_back("-o");
  out.push_back("ro,default_permissions,fsname=ostrel-dat,subtype=ostrel-dat");
  return out;
}

}  // namespace

void report_line(std::string_view line) {
  if (detached.load()) {
    ::syslog(LOG_ERR, "%.*s", static_cast<int>(line.size()), line.data());
    return;
  }
  // One write, so that lines from several threads do not interleave.
  std::string whole(line);
  whole += '\n';
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, whole.data(), whole.size());
}

int run_session(const MountFiles& files, const SessionOptions& options) {
  std::vector<std::string> arguments = fuse_arguments(options);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const fuse_operations ops = operations();

  // libfuse explains a bad -o option itself.
  Session shared{files, {}, {}};
  fuse* fs = fuse_new(&args, &ops, sizeof ops, &shared);
  if (fs == nullptr) {
    fuse_opt_free_args(&args);
    return kExitUsage;
  }
  if (fuse_mount(fs, options.mount_point.c_str()) != 0) {
    std::cerr << "ostrel-dat: cannot mount on " << ops::brief(options.mount_point) << '\n';
    fuse_destroy(fs);
    fuse_opt_free_args(&args);
    return kExitProblems;
  }
  fuse_session* session = fuse_get_session(fs);
  int status = kExitOk;
  if (fuse_daemonize(options.foreground ? 1 : 0) != 0 || fuse_set_signal_handlers(session) != 0) {
    status = kExitProblems;
  } else {
    if (!options.foreground) {
      ::openlog("ostrel-dat", LOG_PID, LOG_USER);
      detached.store(true);
    }
    fuse_loop_config* loop = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(loop, 16);
    // A signal that ends the loop is a request to unmount, not a failure.
    if (fuse_loop_mt(fs, loop) < 0) status = kExitProblems;
    fuse_loop_cfg_destroy(loop);
    fuse_remove_signal_handlers(session);
  }
  fuse_unmount(fs);
  fuse_destroy(fs);
  fuse_opt_free_args(&args);
  return status;
}

}  // namespace ostrel_dat::cli::mount
