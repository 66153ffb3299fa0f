#include "fuse_session.hpp"

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <iostream>
#include <vector>

#include "exit_status.hpp"
#include "read_ahead.hpp"
#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::cli::mount {
namespace {

std::atomic<bool> detached{false};

// Nothing changes under the mount while it lives: the kernel may keep
// names (absent ones too), attributes and pages for as long as it likes.
constexpr double kForever = 365.0 * 24 * 3600;

// The kernel asks for at most max_pages pages (at most 1 MiB) at a time;
// anything beyond is refused rather than allocated.
constexpr std::size_t kMaxRequest = 4U << 20;

struct Session {
  MountFiles& files;
  fuse_session* fuse = nullptr;
  ReadAhead ahead;
  // Whether the kernel lets the mount decline opens (then it sends neither
  // OPEN nor RELEASE, for files or folders, and keeps pages between opens).
  bool no_open = false;
  bool no_opendir = false;
};

Session& session_of(fuse_req_t req) { return *static_cast<Session*>(fuse_req_userdata(req)); }

// The kernel numbers nodes from 1, the root; the tree from 0. A number the
// kernel should never send (it only sends those it was given) is refused.
constexpr fuse_ino_t kNoNode = 0;
std::uint32_t node_of(fuse_req_t req, fuse_ino_t ino) {
  if (ino == kNoNode || ino > session_of(req).files.tree().size()) return MountTree::kNone;
  return static_cast<std::uint32_t>(ino - 1);
}

bool is_folder(fuse_req_t req, std::uint32_t number) {
  return session_of(req).files.tree().node(number).kind == NodeKind::Folder;
}

// The entry for node `number`: 0, or a negative errno when its attributes
// cannot be found.
int entry_of(fuse_req_t req, std::uint32_t number, fuse_entry_param& entry) {
  entry = {};
  entry.ino = number + 1;
  entry.generation = 1;
  entry.attr_timeout = kForever;
  entry.entry_timeout = kForever;
  return session_of(req).files.stat(number, entry.attr);
}

void ll_init(void* userdata, fuse_conn_info* conn) {
  auto& session = *static_cast<Session*>(userdata);
  session.no_open = (conn->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
  session.no_opendir = (conn->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) != 0;
  // Attributes always come with the names: `ls -l` and tar then ask nothing
  // per file.
  if ((conn->capable & FUSE_CAP_READDIRPLUS) != 0) {
    conn->want |= FUSE_CAP_READDIRPLUS;
    conn->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS_AUTO);
  }
  conn->want &= ~static_cast<unsigned>(FUSE_CAP_AUTO_INVAL_DATA);
  conn->max_readahead = UINT_MAX;
  conn->max_background = 64;
  conn->congestion_threshold = 48;
}

void ll_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  const std::uint32_t folder = node_of(req, parent);
  if (folder == MountTree::kNone) return static_cast<void>(fuse_reply_err(req, ENOENT));
  if (!is_folder(req, folder)) return static_cast<void>(fuse_reply_err(req, ENOTDIR));
  fuse_entry_param entry{};
  const std::uint32_t child = session_of(req).files.tree().child(folder, name);
  if (child == MountTree::kNone) {
    // An absent name, which the kernel may remember as absent.
    entry.entry_timeout = kForever;
    return static_cast<void>(fuse_reply_entry(req, &entry));
  }
  if (const int error = entry_of(req, child, entry); error != 0)
    return static_cast<void>(fuse_reply_err(req, -error));
  fuse_reply_entry(req, &entry);
}

void ll_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  const std::uint32_t number = node_of(req, ino);
  if (number == MountTree::kNone) return static_cast<void>(fuse_reply_err(req, ENOENT));
  struct stat st {};
  if (const int error = session_of(req).files.stat(number, st); error != 0)
    return static_cast<void>(fuse_reply_err(req, -error));
  fuse_reply_attr(req, &st, kForever);
}

// Files need no handle: reads name the node. Where the kernel allows it,
// opening is declined once and never asked again.
void ll_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* info) {
  const std::uint32_t number = node_of(req, ino);
  if (number == MountTree::kNone) return static_cast<void>(fuse_reply_err(req, ENOENT));
  if (is_folder(req, number)) return static_cast<void>(fuse_reply_err(req, EISDIR));
  if ((info->flags & O_ACCMODE) != O_RDONLY) return static_cast<void>(fuse_reply_err(req, EROFS));
  if (session_of(req).no_open) return static_cast<void>(fuse_reply_err(req, ENOSYS));
  info->fh = 0;
  info->keep_cache = 1;
  fuse_reply_open(req, info);
}

void ll_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* info) {
  const std::uint32_t number = node_of(req, ino);
  if (number == MountTree::kNone) return static_cast<void>(fuse_reply_err(req, ENOENT));
  if (!is_folder(req, number)) return static_cast<void>(fuse_reply_err(req, ENOTDIR));
  if (session_of(req).no_opendir) return static_cast<void>(fuse_reply_err(req, ENOSYS));
  info->fh = 0;
  info->keep_cache = 1;
  info->cache_readdir = 1;
  fuse_reply_open(req, info);
}

// After a read from the start of a file: the files after it in its folder,
// fetched and stored in the kernel's page cache while the reader reads on,
// if the reads come in order. The kernel knows their nodes from the listing
// that showed the reader their names; a node it no longer holds is skipped.
void read_ahead(Session& session, std::uint32_t number) {
  const MountTree& tree = session.files.tree();
  const Node& node = tree.node(number);
  const Node& folder = tree.node(node.parent);
  auto window = session.ahead.on_read(node.parent, node.place, folder.children.size());
  if (!window) return;
  constexpr std::uint64_t kWindowBytes = 8ULL << 20;
  thread_local std::vector<std::uint8_t> fetched;
  std::uint64_t stored = 0;
  std::size_t place = window->from;
  for (; place < window->to && stored < kWindowBytes; ++place) {
    const std::uint32_t child = folder.children[place];
    if (!session.files.fetch_ahead(child, fetched) || fetched.empty()) continue;
    fuse_bufvec bytes = FUSE_BUFVEC_INIT(fetched.size());
    bytes.buf[0].mem = fetched.data();
    if (fuse_lowlevel_notify_store(session.fuse, child + 1, 0, &bytes, fuse_buf_copy_flags{}) ==
        -ENOSYS)
      break;
    stored += fetched.size();
  }
  session.ahead.done(*window, place);
}

void ll_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  const std::uint32_t number = node_of(req, ino);
  if (number == MountTree::kNone) return static_cast<void>(fuse_reply_err(req, ENOENT));
  if (offset < 0 || size > kMaxRequest) return static_cast<void>(fuse_reply_err(req, EINVAL));
  thread_local std::vector<std::uint8_t> buffer;
  if (buffer.size() < size) buffer.resize(size);
  const long got = session_of(req).files.read(number, static_cast<std::uint64_t>(offset),
                                              std::span(buffer.data(), size));
  if (got < 0) return static_cast<void>(fuse_reply_err(req, static_cast<int>(-got)));
  Session& session = session_of(req);
  fuse_reply_buf(req, reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(got));
  if (offset == 0) read_ahead(session, number);
}

// One reply holds as many entries as fit in `size` bytes, each with its
// attributes (readdirplus), so that a folder of thousands of files costs a
// handful of requests. An entry's offset is one past its place: ".", "..",
// then the children by name.
void read_folder(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, bool plus) {
  const std::uint32_t number = node_of(req, ino);
  if (number == MountTree::kNone) return static_cast<void>(fuse_reply_err(req, ENOENT));
  if (!is_folder(req, number)) return static_cast<void>(fuse_reply_err(req, ENOTDIR));
  if (offset < 0) return static_cast<void>(fuse_reply_err(req, EINVAL));
  size = std::min(size, kMaxRequest);
  MountFiles& files = session_of(req).files;
  const Node& folder = files.tree().node(number);
  const auto count = static_cast<off_t>(folder.children.size()) + 2;
  std::vector<char> buffer(size);
  std::size_t used = 0;
  for (off_t place = offset; place < count; ++place) {
    std::uint32_t child = number;  // "." (".." is left to the kernel)
    const char* name = place == 0 ? "." : "..";
    if (place >= 2) {
      child = folder.children[static_cast<std::size_t>(place - 2)];
      name = files.tree().node(child).name.c_str();
    }
    fuse_entry_param entry{};
    entry.attr.st_ino = child + 1;
    entry.attr.st_mode = is_folder(req, child) ? S_IFDIR : S_IFREG;
    // Dots and a file whose attributes cannot be found go without them
    // (node 0); the file's own lookup then fails.
    if (plus && place >= 2 && entry_of(req, child, entry) != 0) {
      entry = {};
      entry.attr.st_ino = child + 1;
      entry.attr.st_mode = S_IFREG;
    }
    const std::size_t room = size - used;
    const std::size_t needed =
        plus ? fuse_add_direntry_plus(req, buffer.data() + used, room, name, &entry, place + 1)
             : fuse_add_direntry(req, buffer.data() + used, room, name, &entry.attr, place + 1);
    if (needed > room) break;
    used += needed;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void ll_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  read_folder(req, ino, size, offset, false);
}

void ll_readdirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  read_folder(req, ino, size, offset, true);
}

void ll_statfs(fuse_req_t req, fuse_ino_t) {
  struct statvfs st {};
  session_of(req).files.statfs(st);
  fuse_reply_statfs(req, &st);
}

fuse_lowlevel_ops operations() {
  fuse_lowlevel_ops ops{};
  ops.init = ll_init;
  ops.lookup = ll_lookup;
  ops.getattr = ll_getattr;
  ops.open = ll_open;
  ops.read = ll_read;
  ops.opendir = ll_opendir;
  ops.readdir = ll_readdir;
  ops.readdirplus = ll_readdirplus;
  ops.statfs = ll_statfs;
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

int run_session(MountFiles& files, const SessionOptions& options) {
  std::vector<std::string> arguments = fuse_arguments(options);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const fuse_lowlevel_ops ops = operations();

  // libfuse explains a bad -o option itself.
  Session shared{files, nullptr, {}, false, false};
  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &shared);
  if (session == nullptr) {
    fuse_opt_free_args(&args);
    return kExitUsage;
  }
  shared.fuse = session;
  if (fuse_session_mount(session, options.mount_point.c_str()) != 0) {
    std::cerr << "ostrel-dat: cannot mount on " << ops::brief(options.mount_point) << '\n';
    fuse_session_destroy(session);
    fuse_opt_free_args(&args);
    return kExitProblems;
  }
  int status = kExitOk;
  if (fuse_daemonize(options.foreground ? 1 : 0) != 0 || fuse_set_signal_handlers(session) != 0) {
    status = kExitProblems;
  } else {
    if (!options.foreground) {
      ::openlog("ostrel-dat", LOG_PID, LOG_USER);
      detached.store(true);
    }
    fuse_loop_config* loop = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(loop, 8);
    fuse_loop_cfg_set_idle_threads(loop, 4);
    fuse_loop_cfg_set_clone_fd(loop, 1);
    // A signal that ends the loop is a request to unmount, not a failure.
    if (fuse_session_loop_mt(session, loop) < 0) status = kExitProblems;
    fuse_loop_cfg_destroy(loop);
    fuse_remove_signal_handlers(session);
  }
  fuse_session_unmount(session);
  fuse_session_destroy(session);
  fuse_opt_free_args(&args);
  return status;
}

}  // namespace ostrel_dat::cli::mount
