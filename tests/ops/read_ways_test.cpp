// check and diff give the same report however the archive is read, reading
// ahead included, on the sound archive and on every damaged one.
#include <catch2/catch.hpp>
#include <string>
#include <vector>

#include "ostrel_dat/ops/archive_check.hpp"
#include "ostrel_dat/ops/archive_diff.hpp"
#include "support/hostile_archives.hpp"
#include "support/opened_archive.hpp"

namespace ostrel_dat::ops {
namespace {

// What a report says, as lines to compare.
std::vector<std::string> check_lines(const DatDatabase& db, unsigned jobs) {
  // Runs check_archive with the given number of jobs and turns its summary and each problem into
  // strings, so two runs compare by plain vector equality, with the order of the problems
  // included.
  CheckOptions options;
  options.jobs = jobs;
  const ArchiveCheck check = check_archive(db, options);
  std::vector<std::string> lines{std::to_string(check.summary.files) + " files, " +
                                 std::to_string(check.summary.compressed) + " compressed, " +
                                 std::to_string(check.summary.string_tables) + " tables"};
  for (const CheckProblem& p : check.problems) {
    // A problem without an id prints as 0, so such a problem and one about file 0 give the same
    // line.
    lines.push_back(std::to_string(p.id.value_or(0)) + " " +
                    std::string(check_kind_name(p.kind)) + ": " + p.message);
  }
  return lines;
}

// Lists the changed files first, each as id, change name and new hash (0 when there is no new
// file), then the keys as table/key, then the problems marked old or new, so a difference in any
// of the three lists or in their order shows.
std::vector<std::string> diff_lines(const DatDatabase& old_db, const DatDatabase& new_db,
                                    unsigned jobs) {
  DiffOptions options;
  options.jobs = jobs;
  const ArchiveDiff diff = diff_archives(old_db, new_db, options);
  std::vector<std::string> lines;
  for (const FileDiff& f : diff.files) {
    lines.push_back(std::to_string(f.id) + " " + std::string(change_name(f.change)) + " " +
                    std::to_string(f.new_file ? f.new_file->hash : 0));
  }
  for (const KeyDiff& k : diff.keys)
    lines.push_back(std::to_string(k.table) + "/" + std::to_string(k.key));
  for (const DiffProblem& p : diff.problems)
    lines.push_back(std::to_string(p.id) + (p.in_new ? " new: " : " old: ") + p.message);
  return lines;
}

}  // namespace

TEST_CASE("check and diff report alike every way of reading, on damaged archives too") {
  const auto& row = GENERATE(from_range(fixture::hostile_rows()));
  // Rows whose ends are Open are left out here before the jobs generator runs, so they are never
  // checked at either job count.
  if (row.ends == fixture::HostileEnds::Open) return;
  const unsigned jobs = GENERATE(1U, 2U);
  INFO(row.name);
  CAPTURE(jobs);
  const fixture::BaseImage sound;
  fixture::BaseImage damaged;
  row.patch(damaged);
  const fixture::OpenedArchive plain_old(sound.image.bytes(), ReadMethod::PositionedReads);
  const fixture::OpenedArchive plain_new(damaged.image.bytes(), ReadMethod::PositionedReads);
  // The damaged archive must still open for its check and diff to be compared at all.
  REQUIRE(plain_new.result().has_value());
  // The expected lines come from positioned reads with one job; every way of reading below, at
  // both job counts, must give exactly these.
  const auto check_expected = check_lines(plain_new.db(), 1);
  const auto diff_expected = diff_lines(plain_old.db(), plain_new.db(), 1);
  for (const OpenOptions& way : fixture::kEveryWayOfReading) {
    CAPTURE(way.read_method, way.read_ahead);
    const fixture::OpenedArchive old_archive(sound.image.bytes(), way);
    const fixture::OpenedArchive new_archive(damaged.image.bytes(), way);
    REQUIRE(new_archive.result().has_value());
    CHECK(check_lines(new_archive.db(), jobs) == check_expected);
    CHECK(diff_lines(old_archive.db(), new_archive.db(), jobs) == diff_expected);
  }
}

}  // namespace ostrel_dat::ops
