// Runs the ostrel-dat executable (or a program that checks its output) as a
// child process and captures what it writes, so tests see exactly what a
// shell user would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel_dat::tool_test {

struct ToolRun {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output (or, with a terminal, what reached it)
  std::string err;
  double cpu_seconds = 0;  // user and system time of the process, all its threads
};

struct RunOptions {
  // Standard output goes to a pseudo-terminal instead of a pipe.
  bool stdout_is_terminal = false;
  // The largest file the tool may write (RLIMIT_FSIZE); a write beyond it
  // fails with EFBIG, as one on a full disk fails with ENOSPC.
  std::optional<std::uint64_t> file_size_limit = std::nullopt;
  // Standard input comes from this file instead of /dev/null.
  std::string stdin_file = "/dev/null";
};

// `args` excludes the program name.
ToolRun run_tool(const std::vector<std::string>& args, const RunOptions& options = {});

// Any program, `argv[0]` being its path, run the same way.
ToolRun run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// `args` with each argument that equals a name replaced by its value. Catch
// evaluates a GENERATE table once, while each run makes fresh temporary
// files; so tables name them by placeholder and runs fill them in.
std::vector<std::string> substitute(std::vector<std::string> args,
                                    const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace ostrel_dat::tool_test
