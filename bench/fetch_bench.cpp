// Fetching one large uncompressed file through its block chain, beside a
// memcpy of the same payload bytes and one pread of the same byte count from
// the same (cached) archive file.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "bench_data.hpp"
#include "benchmarks.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "support/fixture.hpp"

namespace ostrel_dat::bench {
namespace {

constexpr std::size_t kPayload = 8u << 20;
constexpr std::uint32_t kFileId = 0x06000001U;

const Bytes& payload() {
  static const Bytes bytes = incompressible(kPayload, 7);
  return bytes;
}

struct Archive {
  fixture::TempFile file;
  DatDatabase positioned;
  DatDatabase mapped;

  const DatDatabase& db(ReadMethod method) const {
    return method == ReadMethod::MemoryMap ? mapped : positioned;
  }
};

DatDatabase open_or_throw(const std::filesystem::path& path, ReadMethod method) {
  auto db = DatDatabase::open(path, {.read_method = method});
  if (!db) throw std::runtime_error(db.error().message());
  return std::move(*db);
}

const Archive& archive(std::uint32_t block_size) {
  static std::map<std::uint32_t, std::unique_ptr<Archive>> archives;
  auto& slot = archives[block_size];
  if (!slot) {
    fixture::ArchiveSpec spec;
    spec.block_size = block_size;
    fixture::FileSpec file_spec;
    file_spec.id = kFileId;
    file_spec.data = payload();
    spec.files.push_back(std::move(file_spec));
    fixture::TempFile file(fixture::build_archive(spec).bytes);
    auto positioned = open_or_throw(file.path(), ReadMethod::PositionedReads);
    auto mapped = open_or_throw(file.path(), ReadMethod::MemoryMap);
    if (mapped.get_file(kFileId) != std::optional(payload())) {
      throw std::logic_error("mapped fetch differs from the payload");
    }
    slot = std::make_unique<Archive>(
        Archive{std::move(file), std::move(positioned), std::move(mapped)});
  }
  return *slot;
}

void memcpy_payload(benchmark::State& state) {
  const Bytes& src = payload();
  Bytes dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, src.size());
}

void one_pread(benchmark::State& state) {
  const Archive& a = archive(1024);
  const int fd = ::open(a.file.path().c_str(), O_RDONLY | O_CLOEXEC);
  Bytes dst(kPayload);
  for (auto _ : state) {
    if (::pread(fd, dst.data(), dst.size(), 4096) != static_cast<ssize_t>(dst.size())) {
      state.SkipWithError("short pread");
      break;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  ::close(fd);
  set_bytes(state, kPayload);
}

void get_file(benchmark::State& state, std::uint32_t block_size, ReadMethod method) {
  const DatDatabase& db = archive(block_size).db(method);
  for (auto _ : state) {
    auto bytes = db.get_file(kFileId);
    if (!bytes || bytes->size() != kPayload) {
      state.SkipWithError("get_file failed");
      break;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
  set_bytes(state, kPayload);
}

void read_file_data(benchmark::State& state, std::uint32_t block_size, ReadMethod method) {
  const DatDatabase& db = archive(block_size).db(method);
  const DatFileEntry entry = db.files().at(kFileId);
  for (auto _ : state) {
    auto bytes = db.read_file_data(entry.offset, entry.size);
    if (!bytes) {
      state.SkipWithError("read_file_data failed");
      break;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
  set_bytes(state, kPayload);
}

}  // namespace

std::vector<Target> register_fetch_benchmarks() {
  benchmark::RegisterBenchmark("fetch/memcpy", memcpy_payload);
  benchmark::RegisterBenchmark("fetch/pread", one_pread);
  for (auto [method, m] : {std::pair{ReadMethod::MemoryMap, "mapped"},
                           std::pair{ReadMethod::PositionedReads, "positioned"}}) {
    for (std::uint32_t block_size : {1024U, 256U}) {
      const std::string b = std::to_string(block_size);
      benchmark::RegisterBenchmark(("fetch/get_file/" + std::string(m) + "/" + b).c_str(), get_file,
                                   block_size, method);
    }
    benchmark::RegisterBenchmark(("fetch/read_file_data/" + std::string(m) + "/1024").c_str(),
                                 read_file_data, 1024U, method);
  }
  return {
      {"fetch, 1 KiB blocks, mapped vs memcpy", "fetch/get_file/mapped/1024", "fetch/memcpy", 0.8},
      {"fetch, 1 KiB blocks, mapped vs one pread", "fetch/get_file/mapped/1024", "fetch/pread", 0,
       true},
      {"fetch, 256 B blocks, mapped vs memcpy", "fetch/get_file/mapped/256", "fetch/memcpy", 0,
       true},
      {"read_file_data, 1 KiB blocks, mapped vs memcpy", "fetch/read_file_data/mapped/1024",
       "fetch/memcpy", 0, true},
      {"fetch, 1 KiB blocks, positioned vs memcpy", "fetch/get_file/positioned/1024",
       "fetch/memcpy", 0, true},
      {"fetch, 256 B blocks, positioned vs memcpy", "fetch/get_file/positioned/256", "fetch/memcpy",
       0, true},
  };
}

}  // namespace ostrel_dat::bench
