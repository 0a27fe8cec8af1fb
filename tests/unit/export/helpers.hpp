// Shared pieces of the export tests: a scratch folder, a recording emitter, golden files,
// request builders and a reader of written packages.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cells/emitter.hpp"
#include "export/export.hpp"
#include "support/recording_emitter.hpp"
#include "support/slurp.hpp"
#include "support/temp_dir.hpp"

namespace ll::exports::testing {

namespace fs = std::filesystem;

using TempDir = test_support::TempDir;
using test_support::Event;
using test_support::RecordingEmitter;

inline std::string read_file(const fs::path& p) { return test_support::slurp(p); }

inline void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Compares `actual` with tests/golden/<rel>; LL_UPDATE_GOLDEN=1 rewrites the file instead.
inline void expect_golden(const std::string& rel, const std::string& actual) {
  const fs::path golden = fs::path(LL_SOURCE_DIR) / "tests" / "golden" / rel;
  if (const char* u = std::getenv("LL_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
    fs::create_directories(golden.parent_path());
    write_file(golden, actual);
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << "missing golden file " << golden;
  EXPECT_EQ(read_file(golden), actual) << "golden " << rel;
}

// The names in a folder, sorted: shows a temporary file left behind.
inline std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using Rows = std::vector<std::vector<std::string>>;

// A sheet as the page sends it.
MultiSheetData sheet(std::string name, Rows rows,
                     std::optional<CellStyleRows> styles = std::nullopt);

SheetsExportRequest make_sheets_request(std::vector<MultiSheetData> sheets, std::string destination,
                                        std::string format, ExportOptions options = {});
BatchExportRequest make_batch_request(std::vector<std::string> sources, std::string destination,
                                      std::string format, ExportOptions options = {});

struct SheetsRun {
  std::string text;                 // the file written
  std::vector<std::string> events;  // its "export-progress" payloads
};

// Runs `req`, expecting success.
SheetsRun run_sheets_request(const SheetsExportRequest& req);

// Writes `first` and `second` as dir/first.csv and dir/second.csv (eight lines between them)
// and exports both to dir/out; `req` brings the format, options, columns and styles, and its
// sources, destination and row total are set here. Expects success and a single progress event,
// at all eight rows; returns the file written.
std::string run_two_source_batch(const TempDir& dir, std::string_view first,
                                 std::string_view second, BatchExportRequest req);

// Exports a sheet, then a source file, of 20,000 bytes to /dev/full as `format`: both fail
// with the system's text.
void expect_full_device_refuses(const TempDir& dir, std::string_view format);

// A zip package's entries in their order, with their bytes.
struct Package {
  std::vector<std::string> names;
  std::vector<std::string> bytes;
  std::vector<std::uint16_t> methods;

  // The part's bytes, empty when there is no such part.
  [[nodiscard]] std::string part(std::string_view name) const;
};

// Nothing (no names) when the file is no readable zip.
Package read_package(const std::string& path);

// One part of a package, or nothing when the package or the part cannot be read in full.
std::optional<std::string> zip_part(const std::string& path, std::string_view name);

}  // namespace ll::exports::testing
