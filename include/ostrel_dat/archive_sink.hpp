// Where an archive writer's bytes go, apart from how the archive is laid out:
// memory here, a file through a temporary file in file_sink.hpp, anything a
// test needs by deriving from ArchiveSink.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "ostrel_dat/dat_error.hpp"

namespace ostrel_dat {

// A sink receives bytes at offsets, then either commit() makes them the
// destination's, or discard() drops them and leaves the destination as it
// was. A sink dropped without commit() discards. After a failed call the
// owner calls nothing but discard().
class ArchiveSink {
 public:
  virtual ~ArchiveSink() = default;

  // Writes `bytes` at `offset`. Offsets past the end leave zeros between.
  [[nodiscard]] virtual std::expected<void, DatError> write_at(
      std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  // Makes the bytes written the destination's, whole, in one step.
  [[nodiscard]] virtual std::expected<void, DatError> commit() = 0;
  // Drops whatever was written. Never fails; a second call does nothing.
  virtual void discard() noexcept = 0;
};

// Bytes kept in memory; commit() cannot fail.
class MemorySink final : public ArchiveSink {
 public:
  [[nodiscard]] std::expected<void, DatError> write_at(
      std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  [[nodiscard]] std::expected<void, DatError> commit() override { return {}; }
  void discard() noexcept override;

  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
  // The bytes, moved out; the sink is empty afterwards.
  std::vector<std::uint8_t> take_bytes() noexcept { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace ostrel_dat
