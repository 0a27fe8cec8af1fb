// The page's files as the asset scheme serves them: lookup of a request path in the embedded
// table, the content type of a served file, and the per-request Brotli decoding.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace ll::webview {

// One embedded file: absolute page path -> Brotli-compressed bytes. Both views must outlive
// the application (the generated table lives as long as the process).
struct Asset {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

// Finds the entry for an already percent-decoded request path: a trailing "/" is dropped, an
// empty path means "index.html", then the path is tried as an absolute key, with ".html"
// appended, with "/index.html" appended, and finally "/index.html" itself. `table` must be
// sorted by path. Returns nullptr only when even "/index.html" is missing.
[[nodiscard]] const Asset* find_asset(std::span<const Asset> table, std::string_view path);

// The content type sent with a file, from its extension ("text/javascript" for ".js", the
// entry page's type for paths without a known extension).
[[nodiscard]] std::string_view content_type_for(std::string_view path);

// Decodes one stored file. Fails with "Cannot decode embedded asset <path>".
[[nodiscard]] std::expected<std::string, std::string> decode_asset(const Asset& asset);

}  // namespace ll::webview
