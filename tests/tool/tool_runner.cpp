/*
 * Runs a program as a child process with posix_spawn and collects its standard output, standard
 * error, exit status and CPU time. Standard output goes to a pipe or to the slave side of a fresh
 * pseudo-terminal, standard error always goes to a pipe, and standard input comes from a named
 * file. The parent closes its own copies of the writing ends. drain then reads both streams until
 * each one closes, and only then does wait4 reap the child, so a child that fills a pipe is never
 * left blocked. A file size limit, if asked for, is set on this whole process for the moment of
 * the spawn and then restored.
 */
#include "tool_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "support/unique_fd.hpp"

extern char** environ;

namespace ostrel_dat::tool_test {
namespace {

using fixture::Fd;

// errno is read when the exception is built, so this must be called right after the failing call.
// posix_spawn returns its error instead of setting errno, so that error is copied into errno
// first.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct Pipe {
  Fd read;
  Fd write;
};

void open_pipe(Pipe& p) {
  int fds[2];
  // O_CLOEXEC keeps stray pipe ends out of the child. Only the copies that dup2 places on
  // descriptors 0 to 2 survive exec, which is what lets drain see end of data once the child
  // exits.
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
  p.read = fds[0];
  p.write = fds[1];
}

// The master side of a fresh pseudo-terminal and its opened slave side.
void open_terminal(Fd& master, Fd& slave) {
  // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    fail("posix_openpt");
  }
  const char* name = ::ptsname(master.get());
  if (name == nullptr) fail("ptsname");
  slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave.get() < 0) fail("open pty slave");
}

// Reads every stream until each reports end of data (or, for a terminal
// whose other side has closed, EIO).
void drain(std::array<Fd*, 2> fds, std::array<std::string*, 2> sinks) {
  std::array<pollfd, 2> polls{};
  for (;;) {
    nfds_t count = 0;
    // which maps a poll slot back to its stream index, because closed streams are left out and the
    // later slots shift down.
    std::array<std::size_t, 2> which{};
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i]->get() < 0) continue;
      polls[count] = {fds[i]->get(), POLLIN, 0};
      which[count++] = i;
    }
    if (count == 0) return;
    if (::poll(polls.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (polls[k].revents == 0) continue;
      char buf[65536];
      // A hang-up also sets revents. read then returns 0, or -1 with EIO on a terminal, and either
      // closes the stream so that the next pass leaves it out.
      const ssize_t n = ::read(polls[k].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[which[k]]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[which[k]]->reset();
      }
    }
  }
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{OSTREL_DAT_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, options);
}

ToolRun run_program(const std::vector<std::string>& argv_in, const RunOptions& options) {
  // posix_spawn takes non-const char pointers, so the strings are copied into storage that
  // outlives the spawn.
  std::vector<std::string> argv_storage = argv_in;
  std::vector<char*> argv;
  for (std::string& a : argv_storage)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  Pipe out;
  Pipe err;
  Fd terminal;
  Fd terminal_slave;
  open_pipe(out);
  open_pipe(err);
  if (options.stdout_is_terminal) open_terminal(terminal, terminal_slave);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.stdin_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(
      &actions, options.stdout_is_terminal ? terminal_slave.get() : out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
  pid_t pid = 0;
  // The child inherits the limit, and SIGXFSZ ignored, from this process for
  // the moment of the spawn.
  rlimit saved_limit{};
  struct sigaction saved_action {};
  if (options.file_size_limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_limit);
    const rlimit limit{*options.file_size_limit, saved_limit.rlim_max};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_action);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (options.file_size_limit) {
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    ::sigaction(SIGXFSZ, &saved_action, nullptr);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    errno = spawned;
    fail("posix_spawn");
  }
  // While the parent holds a writing end or the slave, drain would never see end of data, because
  // each open writer keeps its pipe or terminal alive.
  out.write.reset();
  err.write.reset();
  terminal_slave.reset();

  ToolRun run;
  std::string to_terminal;
  if (options.stdout_is_terminal) {
    // Standard output went to the terminal, so the unused pipe is closed rather than polled.
    out.read.reset();
    drain({&terminal, &err.read}, {&to_terminal, &run.err});
    run.out = std::move(to_terminal);
  } else {
    drain({&out.read, &err.read}, {&run.out, &run.err});
  }
  int status = 0;
  struct rusage usage {};
  // The child is reaped only once both streams have closed, and wait4 also fills in its resource
  // usage for the CPU time.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("wait4");
  }
  // A child killed by signal 9 gives 128 + 9 = 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

std::vector<std::string> substitute(
    std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& values) {
  for (std::string& arg : args) {
    for (const auto& [name, value] : values) {
      // Only an argument equal to a name as a whole is replaced, so "@missing" is never touched by
      // the "@" pair.
      if (arg == name) arg = value;
    }
  }
  return args;
}

}  // namespace ostrel_dat::tool_test
