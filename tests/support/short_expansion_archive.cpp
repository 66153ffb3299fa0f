#include "support/short_expansion_archive.hpp"

#include "support/archive_image.hpp"

namespace ostrel_dat::fixture {

ShortExpansionArchive short_expansion_archive() {
  constexpr std::uint32_t kPayloadSize = 4U << 20;
  constexpr std::uint32_t kFirstId = 0x06000001;  // textures
  // Declares 0xFFFFFFFF bytes; its first token is a copy, which ends the
  // stream while the output is still empty. The zeros after it are never read.
  std::vector<std::uint8_t> payload(kPayloadSize, 0);
  payload[0] = payload[1] = payload[2] = payload[3] = 0xFF;
  payload[4] = 0x80;

  ShortExpansionArchive out;
  ArchiveImage image(1024);
  image.reserve(kPayloadSize + kPayloadSize / 64 + 8192);
  const std::uint32_t chain = image.append_chain(payload);
  NodeSpec leaf;
  for (std::uint32_t i = 0; i < kNodeMaxEntries; ++i) {
    leaf.entries.push_back(
        DatFileEntry{.bit_flags = 1, .id = kFirstId + i, .offset = chain, .size = kPayloadSize});
    out.ids.push_back(kFirstId + i);
  }
  image.header().dataset = 3;  // a Local archive
  image.header().root_offset = image.append_node(leaf);
  out.bytes = image.take_bytes();
  return out;
}

}  // namespace ostrel_dat::fixture
