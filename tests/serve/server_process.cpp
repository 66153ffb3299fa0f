/*
 * Starts the tool's serve command on port 0, with standard input from /dev/null and both standard
 * output and standard error sent to one pipe. It then reads that pipe until a URL appears and
 * takes the address, port and token from it. The pipe stays open for the object's lifetime. stop()
 * signals the child, drains the pipe into output_, reaps the child and closes the pipe, then sets
 * pid_ to -1, so later calls return -1. memory() reads /proc for pid_, so after stop() it finds no
 * file and throws.
 */
#include "server_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string_view>
#include <regex>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace ostrel_dat::serve_test {

ServerProcess::ServerProcess(const std::vector<std::string>& args,
                             const std::vector<std::string>& environment) {
  // With port 0 the tool is not given a fixed port; the port actually used is learned from the
  // printed URL.
  std::vector<std::string> storage{OSTREL_DAT_TOOL, "serve", "--port", "0"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : storage)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // This process's environment, less the names `environment` sets.
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const bool replaced =
        std::any_of(environment.begin(), environment.end(), [&](const std::string& set) {
          // Names are compared including the '=': "PATH=/x" gives the prefix "PATH=", so it
          // replaces PATH but not PATHS. An entry without '=' has find() return npos, and npos + 1
          // is 0, giving an empty prefix.
          return entry.substr(0, entry.find('=') + 1) == set.substr(0, set.find('=') + 1);
        });
    if (!replaced) env_storage.emplace_back(entry);
  }
  env_storage.insert(env_storage.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& e : env_storage)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copies on descriptors 1 and 2
  // survive the exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  stdout_fd_ = fds[0];
  if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "posix_spawn");

  // Under the sanitizers on a busy machine, opening can take a while.
  static const std::regex kUrl(R"(http://(127\.0\.0\.1|\[::1\]):(\d+)/#token=([0-9a-f]+))");
  std::smatch match;
  // The search covers all output so far, so a URL split across two reads is still found.
  while (!std::regex_search(output_, match, kUrl)) {
    pollfd p{stdout_fd_, POLLIN, 0};
    char buf[4096];
    // A timeout gives ready 0, and a poll error gives a negative value; both make n 0, which
    // counts as end of output.
    const int ready = ::poll(&p, 1, 60'000);
    const ssize_t n = ready > 0 ? ::read(stdout_fd_, buf, sizeof buf) : 0;
    // n is 0 for end of output or a timeout, and negative for a read error; each case stops the
    // child and reports everything it printed.
    if (n <= 0) {
      stop();
      throw std::runtime_error("ostrel-dat serve printed no URL:\n" + output_);
    }
    output_.append(buf, static_cast<std::size_t>(n));
  }
  // The bracketed IPv6 form is stored bare; authority() puts the brackets back.
  address_ = match[1].str() == "[::1]" ? "::1" : match[1].str();
  port_ = static_cast<std::uint16_t>(std::stoi(match[2].str()));
  token_ = match[3].str();
}

ServerProcess::~ServerProcess() { stop(); }

std::uint64_t ServerProcess::memory(const std::string& field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // Status values read like "VmRSS:    1234 kB". stoull skips the spaces and stops at " kB", and
    // the product converts kB to bytes: 1234 gives 1263616. The ':' keeps a field from matching a
    // longer name that starts with it.
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  throw std::runtime_error("no " + field + " in /proc/" + std::to_string(pid_) + "/status");
}

int ServerProcess::stop() {
  // Already stopped, or spawning failed: no signal is sent.
  if (pid_ < 0) return -1;
  ::kill(pid_, SIGTERM);
  // Everything it still writes, up to its exit: a sanitizer's report too.
  char buf[4096];
  // Reads until end of file, retrying after EINTR; any other read error ends the drain early.
  for (ssize_t n; (n = ::read(stdout_fd_, buf, sizeof buf)) != 0;) {
    if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  int status = 0;
  // Retried only when a signal interrupts the wait.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  ::close(stdout_fd_);
  stdout_fd_ = -1;
  // Follows the shell convention for signals, so a child killed by SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace ostrel_dat::serve_test
