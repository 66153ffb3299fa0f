// Problem lines of single files, capped per message.
#include "file_problems.hpp"

#include <algorithm>
#include <iostream>

#include "file_id.hpp"

namespace ostrel_dat::cli {

FileProblems::FileProblems(const DatDatabase& db, std::string archive, std::string prefix)
    : archive_cut_(db.file_size() < db.header().file_size),
      archive_size_(db.file_size()),
      header_size_(db.header().file_size),
      archive_(std::move(archive)),
      prefix_(std::move(prefix)) {}

void FileProblems::report(std::uint32_t id, const std::string& message) {
  // count_ rises on every report, including lines later held back, so the note about a shortened
  // archive prints once, ahead of the first file line.
  if (count_++ == 0 && archive_cut_) {
    std::cerr << "ostrel-dat: " << archive_ << ": the archive is shorter than its header says ("
              << archive_size_ << " bytes, header says " << header_size_ << ")\n";
  }
  auto tally = std::find_if(messages_.begin(), messages_.end(),
                            [&](const Tally& t) { return t.message == message; });
  if (tally == messages_.end()) {
    // Once kFollowedMessages distinct messages are tracked, a new message is only counted in
    // others_ and never stored, so messages_ stops growing.
    if (messages_.size() == kFollowedMessages) {
      ++others_;
      return;
    }
    tally = messages_.insert(messages_.end(), Tally{message});
  }
  // After kShownPerMessage lines for one message, further files go to left_out for finish to sum
  // up: 25 failures print 10 lines, then "15 more files".
  if (tally->shown == kShownPerMessage) {
    ++tally->left_out;
    return;
  }
  ++tally->shown;
  std::cerr << prefix_ << hex_id(id) << ": " << message << '\n';
}

void FileProblems::finish() const {
  for (const Tally& t : messages_) {
    if (t.left_out > 0) {
      std::cerr << prefix_ << t.left_out << (t.left_out == 1 ? " more file: " : " more files: ")
                << t.message << '\n';
    }
  }
  if (others_ > 0) {
    std::cerr << prefix_ << others_ << (others_ == 1 ? " more file" : " more files")
              << " with other errors\n";
  }
}

}  // namespace ostrel_dat::cli
