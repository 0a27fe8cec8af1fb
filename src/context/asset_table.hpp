// The built page, embedded at build time: absolute page path -> Brotli-compressed bytes.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace ll::context {

struct EmbeddedAsset {
  std::string_view path;  // absolute, e.g. "/index.html", "/assets/index-XXXX.js"
  std::span<const std::uint8_t> brotli;
};

// Generated from ui/dist at build time; sorted by path. Lives as long as the process.
[[nodiscard]] std::span<const EmbeddedAsset> embedded_assets();

}  // namespace ll::context
