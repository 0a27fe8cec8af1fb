/*
 * Checks how a page request is turned into an embedded asset, which content type its path gets,
 * and how its Brotli data is unpacked. Lookup cases run against one small table whose entries
 * carry no data, since only the path of the hit is compared. Decoding is tested on data packed
 * here at run time, first whole, then cut in half, then replaced by bytes that were never packed.
 */
#include "webview/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ll::webview {
namespace {

// The size variable goes in as the capacity of the buffer and comes back as the number of bytes
// written, so the final resize must follow the call to drop the unused tail.
std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

const std::vector<std::uint8_t> kEmpty;
// Entries stand in ascending byte order of their paths, for example "/splash.html" before
// "/splash.svg"; keep that order when adding one.
const Asset kTable[] = {
    {"/assets/index-BWeXGORf.js", kEmpty},
    {"/docs/index.html", kEmpty},
    {"/help.html", kEmpty},
    {"/index.html", kEmpty},
    {"/logo.png", kEmpty},
    {"/splash.html", kEmpty},
    {"/splash.svg", kEmpty},
};

// The name becomes part of the test's name in GoogleTest, so it must be unique and use just
// letters, digits and underscores.
struct LookupCase {
  std::string_view name, request, found;
};
// An exact path wins, then ".html" is tried, then "/index.html", and the main page is the last
// resort. "/docs" has neither an exact entry nor "/docs.html", so it ends at "/docs/index.html",
// while "/splash" already stops at "/splash.html".
const LookupCase kLookups[] = {
    {"window_url_main", "index.html", "/index.html"},
    {"window_url_splash", "/splash.html", "/splash.html"},
    {"empty", "", "/index.html"},
    {"root", "/", "/index.html"},
    {"absolute_script", "/assets/index-BWeXGORf.js", "/assets/index-BWeXGORf.js"},
    {"relative_to_root", "splash.svg", "/splash.svg"},
    {"trailing_slash_dropped", "/logo.png/", "/logo.png"},
    {"html_appended", "/help", "/help.html"},
    {"index_appended", "/docs", "/docs/index.html"},
    {"index_appended_after_slash", "/docs/", "/docs/index.html"},
    {"missing_falls_back", "/nope.js", "/index.html"},
    {"case_matters", "/Logo.png", "/index.html"},
    {"no_filesystem_walk", "/assets/../logo.png", "/index.html"},
    {"prefix_is_not_a_match", "/splash", "/splash.html"},
};

class AssetLookup : public testing::TestWithParam<LookupCase> {};
TEST_P(AssetLookup, FindsEntry) {
  const Asset* hit = find_asset(kTable, GetParam().request);
  // Must be an ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->path, GetParam().found);
}
INSTANTIATE_TEST_SUITE_P(Assets, AssetLookup, testing::ValuesIn(kLookups),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The fallback is itself an entry of the table, so a table without "/index.html" yields null for a
// path it does not hold.
TEST(AssetLookup, NothingWithoutTheMainPage) {
  const Asset only[] = {{"/logo.png", kEmpty}};
  EXPECT_EQ(find_asset(only, "/other"), nullptr);
  EXPECT_EQ(find_asset({}, "/index.html"), nullptr);
}

TEST(AssetContentType, ByExtension) {
  // Just the last extension counts, in either case. "/archive.js.map.unknownext" is therefore not
  // a script, and an unknown or absent extension gives "text/html".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-BWeXGORf.js", "text/javascript"},
      {"/assets/chunk.mjs", "text/javascript"},
      {"/assets/index-3lQmsUFv.css", "text/css"},
      {"/splash.svg", "image/svg+xml"},
      {"/logo.png", "image/png"},
      {"/LOGO.PNG", "image/png"},
      {"/assets/inter-latin.woff2", "font/woff2"},
      {"/data.json", "application/json"},
      {"/index", "text/html"},
      {"/archive.js.map.unknownext", "text/html"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(AssetDecode, RoundTripsAndRefusesDamage) {
  // The long run of one letter makes the unpacked text, 100036 bytes, far larger than its packed
  // form, so the decoder cannot size its output from the input.
  const std::string text = "<!doctype html><div id=\"root\"></div>" + std::string(100000, 'x');
  const std::vector<std::uint8_t> packed = compress(text);
  auto decoded = decode_asset({"/index.html", packed});
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, text);

  // Half a stream may still unpack to some text; the decoder has to report an error that names the
  // asset instead of returning that part.
  const std::vector<std::uint8_t> cut(packed.begin(),
                                      packed.begin() + static_cast<long>(packed.size() / 2));
  auto broken = decode_asset({"/index.html", cut});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Cannot decode embedded asset /index.html");

  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(decode_asset({"/x.js", garbage}));
}

}  // namespace
}  // namespace ll::webview
