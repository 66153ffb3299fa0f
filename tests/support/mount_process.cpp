/*
 * Starts the tool as a child process running `mount -f` on a fresh temporary directory, then polls
 * /proc/self/mountinfo until that directory appears. The child's standard error goes to log_, so
 * errors() can quote it in exceptions. stop() and wait() share end(), which sets pid_ to -1, so
 * later calls return -1 at once. The destructor stops the child, lazily unmounts any mount left
 * behind, and then removes base_ with everything in it.
 */
#include "support/mount_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ostrel_dat::fixture {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

}  // namespace

std::string missing_fuse() {
  // Opening the device, rather than only checking that it exists, also catches a node that is
  // present but not permitted; the descriptor is closed at once.
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return "/dev/fuse cannot be opened (" + std::string(std::strerror(errno)) + ")";
  ::close(fd);
  if (::access("/usr/bin/fusermount3", X_OK) != 0 && ::access("/bin/fusermount3", X_OK) != 0)
    return "fusermount3 is missing (Debian package fuse3)";
  return {};
}

bool is_mount_point(const std::filesystem::path& dir) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string field;
    // The fifth whitespace-separated field of a mountinfo line is the mount point, which is
    // compared with the path text as given.
    for (int i = 0; i < 5 && fields >> field; ++i) {}
    if (field == dir.string()) return true;
  }
  return false;
}

MountProcess::MountProcess(const std::string& tool, const std::vector<std::string>& args) {
  std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-mount-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  base_ = pattern;
  dir_ = base_ / "mnt";
  log_ = base_ / "stderr";
  std::filesystem::create_directory(dir_);

  std::vector<std::string> argv{tool, "mount", "-f"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(dir_.string());
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // In the child, input and output go to /dev/null and standard error to the log. execv does no
  // PATH search, so `tool` must be a path, and _exit(127) runs only if execv returns.
  if (pid_ == 0) {
    const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!is_mount_point(dir_)) {
    int status = 0;
    // A child that exits early is reaped here, and pid_ is cleared so the destructor's stop() does
    // not wait on it again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("ostrel-dat mount exited before mounting: " + errors());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      throw std::runtime_error("ostrel-dat mount did not mount in time: " + errors());
    }
    std::this_thread::sleep_for(20ms);
  }
}

MountProcess::~MountProcess() {
  stop();
  // A mount left behind by a failed test would outlive the test run.
  if (is_mount_point(dir_)) {
    const std::string command = "fusermount3 -u -z '" + dir_.string() + "'";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
  }
  std::error_code ignored;
  std::filesystem::remove_all(base_, ignored);
}

int MountProcess::stop() { return end(true); }
int MountProcess::wait() { return end(false); }

int MountProcess::end(bool terminate) {
  if (pid_ < 0) return -1;
  if (terminate) ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  pid_ = -1;
  // A death by signal maps to 128 + signal, so a SIGTERM exit gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string MountProcess::errors() const {
  std::ifstream in(log_);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace ostrel_dat::fixture
