// The mount's life under FUSE: mount, detach unless asked to stay in the
// foreground, serve requests from several threads, and unmount on SIGINT,
// SIGTERM or SIGHUP, or when `fusermount3 -u` takes the mount away.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mount_files.hpp"

namespace ostrel_dat::cli::mount {

struct SessionOptions {
  std::string mount_point;  // an absolute path
  bool foreground = false;
  // -o options for FUSE, e.g. "allow_other"; the mount is always read-only.
  std::vector<std::string> fuse_options;
};

// Mounts `files` and serves them until the mount goes away; the exit status.
int run_session(MountFiles& files, const SessionOptions& options);

// One line for the user: on standard error while the mount runs in the
// foreground, to the system log once it has detached.
void report_line(std::string_view line);

}  // namespace ostrel_dat::cli::mount
