/*
 * Turns a request path into bytes the page can load. find_asset picks a table entry by trying a
 * short list of keys, each by binary search, and decode_asset then unpacks that entry with Brotli.
 * content_type_for works on the name alone and needs no table. Nothing is cached or shared between
 * calls, so each decode starts from the compressed bytes again.
 */
#include "webview/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace ll::webview {
namespace {

// Binary search, so the table must be sorted by the same byte order that string_view's < uses.
// lower_bound returns the first entry not less than the key, hence the equality test to tell a hit
// from a neighbour.
const Asset* find_exact(std::span<const Asset> table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const Asset& a, std::string_view k) { return a.path < k; });
  return it != table.end() && it->path == key ? &*it : nullptr;
}

// Folds only the text's ASCII letters, so the suffix must be given in lower case: "LOGO.PNG"
// matches ".png".
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(),
                    text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char lower, char c) {
                      return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
                    });
}

}  // namespace

// For "/docs/" the keys tried are "/docs", "/docs.html" and "/docs/index.html", then the main
// page.
const Asset* find_asset(std::span<const Asset> table, std::string_view path) {
  std::string key(path);
  if (!key.empty() && key.back() == '/') key.pop_back();
  if (key.empty()) key = "index.html";
  if (key.front() != '/') key.insert(key.begin(), '/');
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    if (const Asset* hit = find_exact(table, candidate)) return hit;
  }
  return find_exact(table, "/index.html");
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (ends_with_ci(path, ext)) return type;
  }
  // The fallback entry is the main page, so an unknown name is served as HTML.
  return "text/html";
}

std::expected<std::string, std::string> decode_asset(const Asset& asset) {
  auto failure = [&] {
    return std::unexpected("Cannot decode embedded asset " + std::string(asset.path));
  };
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return failure();
  std::string out;
  const std::uint8_t* next_in = asset.brotli.data();
  std::size_t avail_in = asset.brotli.size();
  std::array<std::uint8_t, 64 * 1024> chunk;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each round refills the same chunk, and only the bytes written are appended. Truncated data
  // makes the decoder ask for more input, which ends the loop and counts as a failure.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    result =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return failure();
  return out;
}

}  // namespace ll::webview
