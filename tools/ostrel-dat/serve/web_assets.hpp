// The web viewer's files (tools/ostrel-dat/web), compiled into the executable
// at build time so that `serve` needs nothing beside the binary.
#pragma once

#include <span>
#include <string_view>

namespace ostrel_dat::cli {

struct WebAsset {
  std::string_view path;  // "/index.html"
  std::string_view content_type;
  std::span<const unsigned char> bytes;
};

// Every asset, in the order the build listed them.
std::span<const WebAsset> web_assets();

}  // namespace ostrel_dat::cli
