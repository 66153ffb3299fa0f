// The files a command could not read, on standard error. A damaged archive
// can fail thousands of files the same way (one cut short fails every file
// past its end with "unexpected end of file"), so each message is shown for
// its first few files and counted after that, and an archive shorter than
// its header says is named as such once, before the first file it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat::cli {

class FileProblems {
 public:
  // `archive` names the archive as messages show it; `prefix` starts every
  // line of a file ("ostrel-dat: " or, with several archives, "ostrel-dat:
  // ARCHIVE: ").
  FileProblems(const DatDatabase& db, std::string archive, std::string prefix);

  // "PREFIX0x23000001: MESSAGE", while the message has been shown for fewer
  // than kShownPerMessage files.
  void report(std::uint32_t id, const std::string& message);

  // The files reported.
  std::size_t count() const noexcept { return count_; }

  // After the last report: "PREFIXN more files: MESSAGE" for each message
  // that was not shown for every file.
  void finish() const;

  static constexpr std::size_t kShownPerMessage = 10;
  // Messages followed one by one; the files of any other message are shown
  // up to this many distinct messages, then only counted ("N more files
  // with other errors"), so that distinct messages cannot flood the screen
  // or fill memory either.
  static constexpr std::size_t kFollowedMessages = 100;

 private:
  struct Tally {
    std::string message;
    std::size_t shown = 0;
    std::size_t left_out = 0;
  };

  bool archive_cut_ = false;
  std::uint64_t archive_size_ = 0;
  std::uint32_t header_size_ = 0;
  std::string archive_;
  std::string prefix_;
  std::vector<Tally> messages_;  // in the order first met
  std::size_t others_ = 0;
  std::size_t count_ = 0;
};

}  // namespace ostrel_dat::cli
