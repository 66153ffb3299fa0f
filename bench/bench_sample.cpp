/*
 * Supplies the path, size and page-cache eviction for the archive that whole-archive benchmarks
 * read: the file named by OSTREL_BENCH_SAMPLE if that is set, otherwise a generated temporary
 * file.
 */
#include "bench_sample.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "support/fixture.hpp"
#include "support/sample_archive.hpp"

namespace ostrel_dat::bench {

// Scale 7 of the sample archive writes about 200 MB.
constexpr unsigned kSampleScale = 7;

std::filesystem::path sample_path() {
  if (const char* path = std::getenv("OSTREL_BENCH_SAMPLE"); path != nullptr) return path;
  // A function-local static, so the archive is generated at most once per process and its file
  // lives until exit. The environment is checked on every call, so setting the variable skips
  // generation entirely.
  static const fixture::TempFile sample(fixture::make_sample_archive(kSampleScale).archive.bytes,
                                        "sample.dat");
  return sample.path();
}

void evict_sample() {
  const int fd = ::open(sample_path().c_str(), O_RDONLY | O_CLOEXEC);
  // If the file cannot be opened, there is nothing to evict and the call does nothing.
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

std::int64_t sample_size() {
  std::error_code ec;
  const auto size = std::filesystem::file_size(sample_path(), ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace ostrel_dat::bench
