// A running `ostrel-dat mount -f` for tests and benchmarks: started on a
// fresh directory, ready once the directory shows in /proc/self/mountinfo,
// and stopped with SIGTERM when the object goes away.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel_dat::fixture {

// Why mounting cannot be tested here, or empty when it can.
std::string missing_fuse();

// Whether `dir` is listed as a mount point in /proc/self/mountinfo.
bool is_mount_point(const std::filesystem::path& dir);

class MountProcess {
 public:
  // Runs the ostrel-dat executable `tool` to mount with `args` (options and
  // archives; the mount point is added). Throws std::runtime_error, with what
  // the tool wrote, when it exits or is not mounted within 30 seconds.
  MountProcess(const std::string& tool, const std::vector<std::string>& args);
  MountProcess(const MountProcess&) = delete;
  MountProcess& operator=(const MountProcess&) = delete;
  ~MountProcess();

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path operator/(const std::string& path) const { return dir_ / path; }

  // Sends SIGTERM and waits (at most 30 seconds) for the exit: its status,
  // 128 + signal if killed.
  int stop();

  // Waits (at most 30 seconds) for the daemon to exit by itself, then stops
  // it; the status of the exit.
  int wait();

  // What the tool wrote to standard error so far.
  std::string errors() const;

  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path base_;
  std::filesystem::path dir_;
  std::filesystem::path log_;
  // Waits for the exit, after SIGTERM if `terminate`.
  int end(bool terminate);

  pid_t pid_ = -1;
};

}  // namespace ostrel_dat::fixture
