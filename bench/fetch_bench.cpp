// Fetching one large uncompressed file through its block chain, with each way
// of reading the archive, beside copying the same payloads block by block with
// memcpy from the archive's bytes in memory: into a buffer of the file's size
// allocated for each copy, as get_file allocates its result, and into one
// buffer reused throughout, or into a new std::vector. The floors read the
// blocks with large preads and gather nothing. A chain whose blocks are
// shuffled through the file is fetched beside one positioned read per block,
// the way every chain was read before runs of adjacent blocks were read at
// once.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>

#include "bench_data.hpp"
#include "benchmarks.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "support/fixture.hpp"

namespace ostrel_dat::bench {
namespace {

constexpr std::uint32_t kFileId = 0x06000001U;
constexpr std::size_t kMiB = std::size_t{1} << 20;

enum class Layout { InOrder, Shuffled };

// One archive holding one file of `payload` bytes, on disk and in memory,
// opened every way.
struct Archive {
  Bytes image;
  fixture::TempFile file;
  DatDatabase positioned;
  DatDatabase mapped;
  DatDatabase memory;
  std::uint32_t block_size;
  DatFileEntry entry;

  const DatDatabase& db(ReadMethod method) const {
    switch (method) {
      case ReadMethod::PositionedReads:
        return positioned;
      case ReadMethod::MemoryMap:
        return mapped;
      case ReadMethod::Memory:
        return memory;
    }
    return positioned;
  }
};

DatDatabase open_or_throw(const std::filesystem::path& path, ReadMethod method) {
  auto db = DatDatabase::open(path, {.read_method = method});
  if (!db) throw std::runtime_error(db.error().message());
  return std::move(*db);
}

// The file's blocks in a random order after the directory, each linking to
// the next block of the chain wherever it lies.
Bytes shuffled_image(const Bytes& payload, std::uint32_t block_size) {
  fixture::ArchiveImage image(block_size);
  const std::size_t per_block = block_size - 4;
  const std::size_t blocks = fixture::blocks_for(payload.size(), block_size);
  // The root node first, so that the blocks' offsets are known before they
  // are written.
  fixture::NodeSpec root;
  root.entries = {DatFileEntry{.id = kFileId, .size = static_cast<std::uint32_t>(payload.size())}};
  const std::uint32_t node = image.append_node(root);
  image.header().root_offset = node;
  const auto base = static_cast<std::uint32_t>(image.size());
  std::vector<std::uint32_t> slot(blocks);
  std::iota(slot.begin(), slot.end(), 0U);
  std::shuffle(slot.begin(), slot.end(), std::mt19937(11));
  Bytes raw(blocks * block_size, 0);
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::size_t at = std::size_t{slot[k]} * block_size;
    const std::uint32_t next = k + 1 < blocks ? base + slot[k + 1] * block_size : 0;
    fixture::put_u32(raw, at, next);
    const std::size_t n = std::min(per_block, payload.size() - k * per_block);
    std::memcpy(raw.data() + at + 4, payload.data() + k * per_block, n);
  }
  image.append_raw(raw);
  image.patch_node_entry(node, 0, fixture::kEntryOffsetPos, base + slot[0] * block_size);
  return image.take_bytes();
}

const Bytes& payload_of(std::size_t size) {
  static std::map<std::size_t, Bytes> payloads;
  auto& bytes = payloads[size];
  if (bytes.empty()) bytes = incompressible(size, 7);
  return bytes;
}

const Archive& archive(std::size_t size, std::uint32_t block_size, Layout layout) {
  static std::map<std::tuple<std::size_t, std::uint32_t, Layout>, std::unique_ptr<Archive>> built;
  auto& slot = built[{size, block_size, layout}];
  if (!slot) {
    const Bytes& payload = payload_of(size);
    Bytes image;
    if (layout == Layout::Shuffled) {
      image = shuffled_image(payload, block_size);
    } else {
      fixture::ArchiveSpec spec;
      spec.block_size = block_size;
      spec.files.push_back({.id = kFileId, .data = payload});
      image = fixture::build_archive(spec).bytes;
    }
    fixture::TempFile file(image);
    auto positioned = open_or_throw(file.path(), ReadMethod::PositionedReads);
    auto mapped = open_or_throw(file.path(), ReadMethod::MemoryMap);
    auto memory = DatDatabase::open_memory(image);
    if (!memory) throw std::runtime_error(memory.error().message());
    for (const DatDatabase* db : {&positioned, &mapped, &*memory}) {
      if (db->get_file(kFileId) != std::optional(payload)) {
        throw std::logic_error("a fetch differs from the payload");
      }
    }
    const DatFileEntry entry = positioned.files().at(kFileId);
    slot = std::make_unique<Archive>(Archive{std::move(image), std::move(file),
                                             std::move(positioned), std::move(mapped),
                                             std::move(*memory), block_size, entry});
  }
  return *slot;
}

// Copies the payloads of an in-order chain from the archive's bytes to `dst`.
void copy_blocks(const Archive& a, std::uint8_t* dst) {
  const std::size_t per_block = a.block_size - 4;
  const std::uint8_t* block = a.image.data() + a.entry.offset;
  for (std::size_t done = 0; done < a.entry.size; done += per_block, block += a.block_size)
    std::memcpy(dst + done, block + 4, std::min<std::size_t>(per_block, a.entry.size - done));
}

// How a fresh buffer is allocated: as a std::vector, which value-initialises
// its bytes before anything can be copied or read into them, as get_file's
// result is; or uninitialised, which no std::vector result can be.
enum class Into { Vector, Uninitialised };

// Calls `fill` with a new buffer of `n` bytes allocated as `into` says, and
// keeps what it wrote from being optimised away; returns what `fill` does.
template <class Fill>
bool fill_fresh(Into into, std::size_t n, Fill fill) {
  if (into == Into::Vector) {
    Bytes out(n);
    const bool ok = fill(out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    return ok;
  }
  auto out = std::make_unique_for_overwrite<std::uint8_t[]>(n);
  const bool ok = fill(out.get());
  benchmark::DoNotOptimize(out.get());
  benchmark::ClobberMemory();
  return ok;
}

void memcpy_fresh(benchmark::State& state, std::size_t size, Into into) {
  const Archive& a = archive(size, 1024, Layout::InOrder);
  for (auto _ : state) {
    fill_fresh(into, a.entry.size, [&](std::uint8_t* dst) {
      copy_blocks(a, dst);
      return true;
    });
  }
  set_bytes(state, size);
}

void memcpy_warm(benchmark::State& state, std::size_t size) {
  const Archive& a = archive(size, 1024, Layout::InOrder);
  Bytes dst(a.entry.size);
  for (auto _ : state) {
    copy_blocks(a, dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, size);
}

// One vectored positioned read per block, its link and its payload straight
// into the result.
void preadv_per_block(benchmark::State& state, std::size_t size, Layout layout) {
  const Archive& a = archive(size, 1024, layout);
  const int fd = ::open(a.file.path().c_str(), O_RDONLY | O_CLOEXEC);
  const std::size_t per_block = a.block_size - 4;
  for (auto _ : state) {
    Bytes out(a.entry.size);
    std::uint8_t link[4];
    std::uint64_t at = a.entry.offset;
    for (std::size_t done = 0; done < out.size(); done += per_block) {
      const std::size_t n = std::min(per_block, out.size() - done);
      iovec iov[2] = {{link, sizeof link}, {out.data() + done, n}};
      if (::preadv(fd, iov, 2, static_cast<off_t>(at)) != static_cast<ssize_t>(4 + n)) {
        state.SkipWithError("short preadv");
        break;
      }
      at = ByteCursor::load_u32_le(link);
    }
    benchmark::DoNotOptimize(out.data());
  }
  ::close(fd);
  set_bytes(state, size);
}

// The floors under any positioned fetch: the blocks of an in-order chain,
// links and all, read with 1 MiB preads and not gathered.
void pread_blocks(benchmark::State& state, std::size_t size, Into into) {
  const Archive& a = archive(size, 1024, Layout::InOrder);
  const int fd = ::open(a.file.path().c_str(), O_RDONLY | O_CLOEXEC);
  const std::size_t span = fixture::blocks_for(a.entry.size, a.block_size) * a.block_size;
  const auto read_all = [&](std::uint8_t* dst) {
    for (std::size_t done = 0; done < span;) {
      const std::size_t n = std::min(kMiB, span - done);
      if (::pread(fd, dst + done, n, static_cast<off_t>(a.entry.offset + done)) <= 0) return false;
      done += n;
    }
    return true;
  };
  for (auto _ : state) {
    if (!fill_fresh(into, span, read_all)) {
      state.SkipWithError("short pread");
      break;
    }
  }
  ::close(fd);
  set_bytes(state, size);
}

void get_file(benchmark::State& state, std::size_t size, std::uint32_t block_size, Layout layout,
              ReadMethod method) {
  const DatDatabase& db = archive(size, block_size, layout).db(method);
  for (auto _ : state) {
    auto bytes = db.get_file(kFileId);
    if (!bytes || bytes->size() != size) {
      state.SkipWithError("get_file failed");
      break;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
  set_bytes(state, size);
}

void get_file_into(benchmark::State& state, std::size_t size, ReadMethod method) {
  const DatDatabase& db = archive(size, 1024, Layout::InOrder).db(method);
  Bytes out;
  for (auto _ : state) {
    if (!db.get_file_into(kFileId, out) || out.size() != size) {
      state.SkipWithError("get_file_into failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state, size);
}

const char* method_name(ReadMethod method) {
  switch (method) {
    case ReadMethod::PositionedReads:
      return "positioned";
    case ReadMethod::MemoryMap:
      return "mapped";
    case ReadMethod::Memory:
      return "memory";
  }
  return "?";
}

}  // namespace

std::vector<Target> register_fetch_benchmarks() {
  std::vector<Target> targets;
  for (std::size_t mib : {8U, 64U}) {
    const std::size_t size = mib * kMiB;
    const std::string s = std::to_string(mib) + "M";
    const std::string fresh = "fetch/memcpy_fresh/" + s;
    const std::string warm = "fetch/memcpy_warm/" + s;
    benchmark::RegisterBenchmark(fresh.c_str(), memcpy_fresh, size, Into::Uninitialised);
    benchmark::RegisterBenchmark(warm.c_str(), memcpy_warm, size);
    for (ReadMethod method :
         {ReadMethod::PositionedReads, ReadMethod::MemoryMap, ReadMethod::Memory}) {
      const std::string m = method_name(method);
      const std::string name = "fetch/get_file/" + m + "/" + s;
      benchmark::RegisterBenchmark(name.c_str(), get_file, size, 1024U, Layout::InOrder, method);
      const bool positioned = method == ReadMethod::PositionedReads;
      targets.push_back({"fetch " + s + ", 1 KiB blocks, " + m + " vs memcpy, fresh buffer", name,
                         fresh, positioned ? 0.9 : 0, !positioned});
      targets.push_back({"fetch " + s + ", 1 KiB blocks, " + m + " vs memcpy, warm buffer", name,
                         warm, method == ReadMethod::MemoryMap && mib == 8 ? 0.8 : 0,
                         !(method == ReadMethod::MemoryMap && mib == 8)});
    }
  }
  const std::size_t size = 8 * kMiB;
  benchmark::RegisterBenchmark("fetch/floor/pread_into_vector/8M", pread_blocks, size,
                               Into::Vector);
  benchmark::RegisterBenchmark("fetch/floor/pread_uninitialised/8M", pread_blocks, size,
                               Into::Uninitialised);
  targets.push_back({"floor: 8M of blocks in 1 MiB preads into a new vector vs memcpy, fresh",
                     "fetch/floor/pread_into_vector/8M", "fetch/memcpy_fresh/8M", 0, true});
  targets.push_back({"floor: 8M of blocks in 1 MiB preads, uninitialised vs memcpy, fresh",
                     "fetch/floor/pread_uninitialised/8M", "fetch/memcpy_fresh/8M", 0, true});
  benchmark::RegisterBenchmark("fetch/memcpy_new_vector/8M", memcpy_fresh, size, Into::Vector);
  targets.push_back({"fetch 8M, 1 KiB blocks, positioned vs memcpy into a new std::vector",
                     "fetch/get_file/positioned/8M", "fetch/memcpy_new_vector/8M", 0, true});
  targets.push_back({"fetch 8M, 1 KiB blocks, positioned vs the vector floor",
                     "fetch/get_file/positioned/8M", "fetch/floor/pread_into_vector/8M", 0, true});
  benchmark::RegisterBenchmark("fetch/get_file_into/positioned/8M", get_file_into, size,
                               ReadMethod::PositionedReads);
  targets.push_back({"get_file_into 8M, positioned, reused buffer vs memcpy, warm buffer",
                     "fetch/get_file_into/positioned/8M", "fetch/memcpy_warm/8M", 0, true});
  benchmark::RegisterBenchmark("fetch/get_file/positioned/8M/256B", get_file, size, 256U,
                               Layout::InOrder, ReadMethod::PositionedReads);
  targets.push_back({"fetch 8M, 256 B blocks, positioned vs memcpy, fresh buffer",
                     "fetch/get_file/positioned/8M/256B", "fetch/memcpy_fresh/8M", 0, true});
  benchmark::RegisterBenchmark("fetch/shuffled/get_file/positioned/8M", get_file, size, 1024U,
                               Layout::Shuffled, ReadMethod::PositionedReads);
  benchmark::RegisterBenchmark("fetch/shuffled/preadv_per_block/8M", preadv_per_block, size,
                               Layout::Shuffled);
  targets.push_back({"fetch 8M shuffled, positioned vs one preadv per block",
                     "fetch/shuffled/get_file/positioned/8M", "fetch/shuffled/preadv_per_block/8M",
                     0.95});
  benchmark::RegisterBenchmark("fetch/in_order/preadv_per_block/8M", preadv_per_block, size,
                               Layout::InOrder);
  targets.push_back({"fetch 8M in order, positioned vs one preadv per block",
                     "fetch/get_file/positioned/8M", "fetch/in_order/preadv_per_block/8M", 0,
                     true});
  return targets;
}

}  // namespace ostrel_dat::bench
