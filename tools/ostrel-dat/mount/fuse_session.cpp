#include "fuse_session.hpp"

#define FUSE_USE_VERSION 312
#include <fuse.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <iostream>
#include <limits>

#include "exit_status.hpp"
#include "text_escape.hpp"

namespace ostrel_dat::cli::mount {
namespace {

std::atomic<bool> detached{false};

const MountFiles& files() {
  return *static_cast<const MountFiles*>(fuse_get_context()->private_data);
}

void* fs_init(fuse_conn_info* conn, fuse_config* config) {
  // Nothing changes under the mount while it lives: the kernel may keep
  // pages, attributes and names (absent ones too) for as long as it likes.
  constexpr double kForever = 365.0 * 24 * 3600;
  config->kernel_cache = 1;
  config->entry_timeout = kForever;
  config->attr_timeout = kForever;
  config->negative_timeout = kForever;
  conn->max_readahead = UINT_MAX;
  return fuse_get_context()->private_data;
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info*) {
  return files().stat(path, *st);
}

int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
  auto folder = files().folder(path);
  if (!folder) return folder.error();
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  for (std::uint32_t child : (*folder)->children) {
    if (fill(buffer, files().tree().node(child).name.c_str(), nullptr, 0, fuse_fill_dir_flags{}))
      return -ENOMEM;
  }
  return 0;
}

int fs_open(const char* path, fuse_file_info* info) {
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  auto file = files().open(path);
  if (!file) return file.error();
  info->fh = reinterpret_cast<std::uint64_t>(file->release());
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
  delete reinterpret_cast<OpenFile*>(info->fh);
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
  fuse* fs = fuse_new(&args, &ops, sizeof ops, const_cast<MountFiles*>(&files));
  if (fs == nullptr) {
    fuse_opt_free_args(&args);
    return kExitUsage;
  }
  if (fuse_mount(fs, options.mount_point.c_str()) != 0) {
    std::cerr << "ostrel-dat: cannot mount on " << brief(options.mount_point) << '\n';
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
