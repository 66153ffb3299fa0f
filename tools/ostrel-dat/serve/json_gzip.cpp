#include "json_gzip.hpp"

#include <zlib.h>

#include <limits>
#include <optional>
#include <string>

namespace ostrel_dat::cli {
namespace {

// Below this, a body fits in a few packets and compressing it saves no time.
constexpr std::size_t kMinBytes = 4096;

// `text` as one gzip member, or nothing when zlib fails.
std::optional<std::string> gzip(const std::string& text) {
  if (text.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream stream{};
  // 15 bits of window, +16 for the gzip wrapper; level 1 is the fastest.
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  const uLong bound = deflateBound(&stream, static_cast<uLong>(text.size()));
  if (bound > std::numeric_limits<uInt>::max()) {
    deflateEnd(&stream);
    return std::nullopt;
  }
  std::string out(bound, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

void gzip_json_if_worth(const HttpRequest& request, HttpResponse& response) {
  if (response.bytes || response.content_type != "application/json") return;
  response.set_header("Vary", "Accept-Encoding");
  if (response.text.size() < kMinBytes || !accepts_gzip(request.accept_encoding)) return;
  auto compressed = gzip(response.text);
  if (!compressed || compressed->size() >= response.text.size()) return;
  response.text = std::move(*compressed);
  response.set_header("Content-Encoding", "gzip");
}

}  // namespace ostrel_dat::cli
