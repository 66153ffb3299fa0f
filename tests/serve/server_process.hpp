// A running `ostrel-dat serve` for tests: started with the given arguments
// and --port 0, its URL (on 127.0.0.1 or ::1) read from what it prints,
// stopped with SIGTERM when the object goes away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel_dat::serve_test {

class ServerProcess {
 public:
  // Throws std::runtime_error, with what the tool wrote, when it exits or
  // prints no URL within a minute. `environment` ("NAME=value") is set for
  // the server on top of this process's own.
  explicit ServerProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment = {});
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // "127.0.0.1" or "::1".
  const std::string& address() const { return address_; }
  // "127.0.0.1:PORT" or "[::1]:PORT", what the Host header must say.
  std::string authority() const {
    return (address_.find(':') != std::string::npos ? "[" + address_ + "]" : address_) + ":" +
           std::to_string(port_);
  }

  // A figure of the running process's memory from /proc/PID/status, such as
  // "VmRSS" (resident now) or "VmHWM" (resident at most so far), in bytes.
  std::uint64_t memory(const std::string& field) const;

  // Sends SIGTERM, waits for the exit and returns its status (128 + signal
  // if killed).
  int stop();

  // What the tool wrote to standard output and standard error so far; after
  // stop(), all of it.
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string address_;
  std::string token_;
  std::string output_;
};

}  // namespace ostrel_dat::serve_test
