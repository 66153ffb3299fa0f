// ostrel-dat serve: the web viewer of one archive, or of two compared, on a
// loopback address until interrupted.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "archive.hpp"
#include "cli_options.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "viewer_server.hpp"

extern char** environ;

namespace ostrel_dat::cli {
namespace {

namespace fs = std::filesystem;

struct ServeOptions {
  fs::path archive;
  fs::path other;
  std::uint16_t port = 0;
  std::string host = "127.0.0.1";
  bool allow_remote = false;
  bool open = false;
  // Hidden, for tests: shorter deadlines than a person needs.
  double request_timeout = 10;
  double search_timeout = 10;
  std::size_t max_connections = HttpLimits{}.max_connections;
};

std::chrono::milliseconds milliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

// The address to listen on, or nothing after saying why it is refused. Only
// a loopback address keeps the viewer to this machine; any other needs
// --allow-remote, and a wildcard is refused outright, since requests must
// name the one address the server listens on. Addresses are judged by what
// they bind, however they are written (::ffff:0.0.0.0 is 0.0.0.0).
std::optional<BindAddress> listen_address(const ServeOptions& options) {
  auto address = parse_bind_address(options.host);
  if (!address) {
    std::cerr << "ostrel-dat: --host needs an IP address such as 127.0.0.1 or ::1, not '"
              << options.host.substr(0, 60) << "'\n";
    return std::nullopt;
  }
  if (address->wildcard) {
    std::cerr << "ostrel-dat: --host " << address->text
              << " means every address; give one address of this machine\n";
    return std::nullopt;
  }
  if (address->loopback) return address;
  if (!options.allow_remote) {
    std::cerr << "ostrel-dat: --host " << address->text
              << " lets other machines reach the viewer; add --allow-remote if that is meant\n";
    return std::nullopt;
  }
  std::cerr << "ostrel-dat: warning: listening on " << address->text
            << ", reachable from other machines over plain HTTP; anyone who learns the URL's "
               "token can read the archives\n";
  return address;
}

// The archive, or the exit status after its reason has been printed.
std::expected<std::unique_ptr<ServedArchive>, int> load(const fs::path& path) {
  auto db = open_archive(path);
  if (!db) return std::unexpected(exit_status(db.error()));
  return std::make_unique<ServedArchive>(path, std::move(*db));
}

// Runs `on_signal` on a thread of its own when SIGINT, SIGTERM or SIGHUP
// arrives. Built before any other thread starts, so that every later thread
// inherits the blocked mask and the signals reach only this one.
class SignalWatch {
 public:
  explicit SignalWatch(std::function<void()> on_signal) {
    sigemptyset(&signals_);
    for (int s : {SIGINT, SIGTERM, SIGHUP, kWake})
      sigaddset(&signals_, s);
    pthread_sigmask(SIG_BLOCK, &signals_, &saved_);
    waiter_ = std::thread([this, on_signal = std::move(on_signal)] {
      int received = 0;
      while (sigwait(&signals_, &received) != 0) {
      }
      if (received != kWake) on_signal();
    });
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch() {
    pthread_kill(waiter_.native_handle(), kWake);
    waiter_.join();
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

 private:
  static constexpr int kWake = SIGUSR1;
  sigset_t signals_{};
  sigset_t saved_{};
  std::thread waiter_;
};

// Opens the URL in the desktop's browser without putting the token on a
// command line, where every local user can read it: xdg-open is given a
// file that only this user can read and that forwards to the URL. Returns
// the folder holding that file, to be removed at the end.
std::optional<fs::path> open_in_browser(const std::string& url) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                       "/ostrel-dat-serve-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    std::cerr << "ostrel-dat: cannot open a browser: " << std::strerror(errno) << '\n';
    return std::nullopt;
  }
  const fs::path page = fs::path(folder) / "open.html";
  const std::string html = "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" "
                           "content=\"0;url=" + url + "\"><a href=\"" + url +
                           "\">Open the ostrel-dat viewer</a>\n";
  const int fd = ::open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool written = fd >= 0 && ::write(fd, html.data(), html.size()) ==
                                      static_cast<ssize_t>(html.size());
  if (fd >= 0) ::close(fd);
  if (!written) {
    std::cerr << "ostrel-dat: cannot open a browser: cannot write " << page.string() << '\n';
    return fs::path(folder);
  }

  // The child starts with default signal handling and nothing blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string program = "xdg-open";
  std::string argument = page.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, argv[0], nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (failed != 0) {
    std::cerr << "ostrel-dat: cannot start xdg-open (" << std::strerror(failed)
              << "); open the URL above in a browser\n";
  } else {
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  }
  return fs::path(folder);
}

int run_serve(const ServeOptions& options) {
  auto address = listen_address(options);
  if (!address) return kExitUsage;
  ServedArchives archives;
  auto main_archive = load(options.archive);
  if (!main_archive) return main_archive.error();
  archives.main = std::move(*main_archive);
  if (!options.other.empty()) {
    auto other_archive = load(options.other);
    if (!other_archive) return other_archive.error();
    archives.other = std::move(*other_archive);
  }

  // A browser that goes away mid-response must not end the server.
  ::signal(SIGPIPE, SIG_IGN);
  ViewerSettings settings;
  settings.limits.request_timeout = milliseconds(options.request_timeout);
  settings.search_timeout = milliseconds(options.search_timeout);
  settings.limits.max_connections = options.max_connections;
  // The signals are blocked before the server starts its worker threads,
  // which inherit the mask; one that comes before the server exists stops
  // it as soon as it does.
  std::mutex server_mutex;
  std::optional<ViewerServer> viewer;
  bool stopping = false;
  SignalWatch signals([&] {
    const std::lock_guard lock(server_mutex);
    stopping = true;
    if (viewer) viewer->stop();
  });
  {
    const std::lock_guard lock(server_mutex);
    viewer.emplace(archives, settings);
    if (stopping) viewer->stop();
  }
  ViewerServer& server = *viewer;
  if (auto error = server.bind(*address, options.port)) {
    std::cerr << "ostrel-dat: " << *error << '\n';
    return kExitUsage;
  }
  std::cout << "Serving " << archives.main->name();
  if (archives.other) std::cout << " compared with " << archives.other->name();
  std::cout << " at\n  " << server.url() << "\nPress Ctrl-C to stop.\n" << std::flush;
  std::optional<fs::path> browser_folder;
  if (options.open) browser_folder = open_in_browser(server.url());
  server.run();
  if (browser_folder) {
    std::error_code ignored;
    fs::remove_all(*browser_folder, ignored);
  }
  return kExitOk;
}

}  // namespace

void add_serve_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<ServeOptions>();
  CLI::App* sub = app.add_subcommand(
      "serve",
      "Browse the archive in a web browser: overview, files, texts and, with OTHER, what "
      "changed");
  add_archive_argument(*sub, options->archive);
  sub->add_option("OTHER", options->other, "A second archive to compare ARCHIVE with");
  sub->add_option("--port", options->port, "Port to listen on (default: any free port)")
      ->type_name("PORT");
  sub->add_option("--host", options->host,
                  "Address to listen on (default 127.0.0.1); other than loopback only with "
                  "--allow-remote")
      ->type_name("ADDRESS");
  sub->add_flag("--allow-remote", options->allow_remote,
                "Allow --host to be an address other machines can reach");
  sub->add_flag("--open", options->open, "Open the viewer in the desktop's browser");
  sub->add_option("--request-timeout", options->request_timeout)
      ->check(CLI::Range(0.1, 3600.0))
      ->group("");
  sub->add_option("--search-timeout", options->search_timeout)
      ->check(CLI::Range(0.0, 3600.0))
      ->group("");
  sub->add_option("--max-connections", options->max_connections)
      ->check(CLI::Range(1, 4096))
      ->group("");
  sub->footer(
      "Serves until interrupted (Ctrl-C, SIGTERM). Exit status: 0 once stopped, 1 an archive "
      "whose directory cannot be read, 2 a usage error or trouble (an address refused or in "
      "use, a file that cannot be read or is not a .dat archive).\n");
  sub->callback([options, &action] { action = [options] { return run_serve(*options); }; });
}

}  // namespace ostrel_dat::cli
