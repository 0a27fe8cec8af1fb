/*
 * Checks the table of Brotli-packed page files compiled into the program against the ui/dist
 * folder of the source tree. dist_files() reads that folder at run time into a map from page path
 * to bytes, and decompress() unpacks a table entry so that the two sides can be compared. The
 * tests share no state, but they need a built page on disk that matches the one embedded.
 */
#include "context/asset_table.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "support/slurp.hpp"

namespace fs = std::filesystem;
using ll::context::embedded_assets;

namespace {

// Built from a compile-time source path, so the tests find the folder from whatever directory they
// are started in.
const fs::path kDist = fs::path(LL_SOURCE_DIR) / "ui" / "dist";

std::vector<std::uint8_t> read_file(const fs::path& file) {
  const std::string bytes = ll::test_support::slurp(file);
  return {bytes.begin(), bytes.end()};
}

// The page path of every file of the built page, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> dist_files() {
  // The map orders its keys byte by byte, which lets a test compare them with a sorted list
  // without sorting them again.
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) {
      // generic_string() gives forward slashes on any platform, so assets/a.js under dist becomes
      // "/assets/a.js", the form used in the table.
      files["/" + fs::relative(entry.path(), kDist).generic_string()] = read_file(entry.path());
    }
  }
  return files;
}

// False for a stream that is corrupt, cut short or followed by stray bytes.
bool decompress(std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::size_t available_in = packed.size();
  const std::uint8_t* next_in = packed.data();
  // This starting value only gets the loop through its first turn; the decoder replaces it at
  // once.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::uint8_t buffer[65536];
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // next_out stops just past the last byte written, so a partly filled buffer adds only its
    // fresh bytes.
    out.insert(out.end(), buffer, next_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Truncated input ends the loop with a request for more input, which is not success. Success
  // with input left over means that bytes follow the end of the stream.
  return result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
}

TEST(AssetTable, HoldsEveryBuiltFileByItsPagePath) {
  // Checked first because walking a missing folder would throw instead of giving this hint.
  ASSERT_TRUE(fs::is_regular_file(kDist / "index.html"))
      << "build the page first: npm run build in ui/";
  const auto files = dist_files();
  std::vector<std::string> embedded;
  for (const auto& asset : embedded_assets()) embedded.emplace_back(asset.path);
  std::vector<std::string> expected;
  for (const auto& [path, bytes] : files) expected.push_back(path);
  // A difference here means the executable was built from another ui/dist.
  std::sort(embedded.begin(), embedded.end());
  EXPECT_EQ(embedded, expected);
  // The comparison above would also pass if a page were absent from both sides, so the fixed names
  // are looked up separately.
  for (const char* page :
       {"/index.html", "/splash.html", "/splash.svg", "/logo.png", "/excel_import.png",
        "/upload.svg", "/folder.svg", "/sheet.svg", "/pdf.svg", "/readme.svg", "/vcf.svg"}) {
    EXPECT_TRUE(files.contains(page)) << page;
  }
}

TEST(AssetTable, IsSortedByteWiseWithoutDuplicates) {
  const auto assets = embedded_assets();
  // An empty table would pass both loops below without checking anything.
  ASSERT_FALSE(assets.empty());
  for (std::size_t i = 1; i < assets.size(); ++i) {
    // Strictly less also rules out two equal paths next to each other.
    EXPECT_LT(assets[i - 1].path, assets[i].path) << "at " << i;
  }
  for (const auto& asset : assets) {
    EXPECT_TRUE(asset.path.starts_with('/')) << asset.path;
    EXPECT_EQ(asset.path.find('\\'), std::string_view::npos) << asset.path;
  }
}

TEST(AssetTable, DecompressesToTheBuiltBytes) {
  const auto files = dist_files();
  for (const auto& asset : embedded_assets()) {
    SCOPED_TRACE(std::string(asset.path));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(decompress(asset.brotli, bytes));
    const auto it = files.find(std::string(asset.path));
    ASSERT_NE(it, files.end());
    EXPECT_EQ(bytes, it->second);
  }
}

TEST(AssetTable, PagesReferOnlyToEmbeddedScriptsAndStyles) {
  // The hashed bundle names in the built pages must be the ones in the table.
  std::vector<std::uint8_t> html;
  const auto assets = embedded_assets();
  const auto index = std::find_if(assets.begin(), assets.end(),
                                  [](const auto& a) { return a.path == "/index.html"; });
  ASSERT_NE(index, assets.end());
  ASSERT_TRUE(decompress(index->brotli, html));
  const std::string text(html.begin(), html.end());
  std::size_t refs = 0;
  // Finds each quoted path under /assets/. In "/assets/a.js" with its quotes at 0 and 13, at is 0
  // and end is 13, so the 12 characters from position 1 are taken.
  for (std::size_t at = text.find("\"/assets/"); at != std::string::npos;
       at = text.find("\"/assets/", at + 1)) {
    const std::size_t end = text.find('"', at + 1);
    ASSERT_NE(end, std::string::npos);
    const std::string path = text.substr(at + 1, end - at - 1);
    EXPECT_TRUE(std::any_of(assets.begin(), assets.end(), [&](const auto& a) {
      return a.path == path;
    })) << path;
    ++refs;
  }
  EXPECT_GE(refs, 2u);  // the script and the style sheet
}

}  // namespace
