/*
 * Builds export requests from plain rows or source paths, runs them through the export tasks and
 * reads back what reached the disk. The run helpers take a request, call the task with a recording
 * emitter, check the status and return the file's text for the test to compare. The package
 * readers open a written zip with libzip and copy its entries into memory, sharing one routine
 * that inflates a single entry. No zip handle outlives the call that opened it.
 */
#include "helpers.hpp"

#include <zip.h>

#include <utility>

namespace ll::exports::testing {

MultiSheetData sheet(std::string name, Rows rows, std::optional<CellStyleRows> styles) {
  MultiSheetData s;
  s.name = std::move(name);
  s.rows = std::move(rows);
  s.cellStyles = std::move(styles);
  return s;
}

SheetsExportRequest make_sheets_request(std::vector<MultiSheetData> sheets, std::string destination,
                                        std::string format, ExportOptions options) {
  SheetsExportRequest req;
  req.sheets = std::move(sheets);
  req.destinationPath = std::move(destination);
  req.format = std::move(format);
  req.options = options;
  return req;
}

BatchExportRequest make_batch_request(std::vector<std::string> sources, std::string destination,
                                      std::string format, ExportOptions options) {
  BatchExportRequest req;
  req.sourcePaths = std::move(sources);
  req.destinationPath = std::move(destination);
  req.format = std::move(format);
  req.options = options;
  return req;
}

// A failed export is recorded with EXPECT, since a function that returns a value cannot use the
// fatal form. The file is therefore read and returned in either case, and the caller's own
// comparison runs too.
SheetsRun run_sheets_request(const SheetsExportRequest& req) {
  RecordingEmitter app;
  auto st = export_sheets_task(app, req);
  EXPECT_TRUE(st) << st.error();
  return {read_file(req.destinationPath), app.payloads()};
}

std::string run_two_source_batch(const TempDir& dir, std::string_view first,
                                 std::string_view second, BatchExportRequest req) {
  write_file(dir.file("first.csv"), first);
  write_file(dir.file("second.csv"), second);
  req.sourcePaths = {dir.file("first.csv"), dir.file("second.csv")};
  req.destinationPath = dir.file("out");
  // Tied to the exact event expected below: sources with another number of records need both
  // changed.
  req.totalRows = 8;
  RecordingEmitter app;
  auto st = export_batch_task(app, req);
  EXPECT_TRUE(st) << st.error();
  EXPECT_EQ(app.payloads(),
            (std::vector<std::string>{R"({"current":8,"total":8,"percentage":100.0})"}));
  return read_file(req.destinationPath);
}

void expect_full_device_refuses(const TempDir& dir, std::string_view format) {
  // /dev/full takes the file but refuses every byte written to it.
  write_file(dir.file("a.csv"), "h\n" + std::string(20000, 'x') + "\n");
  RecordingEmitter app;
  SheetsExportRequest sheets_req;
  sheets_req.sheets = {sheet("S", {{"h"}, {std::string(20000, 'x')}})};
  sheets_req.destinationPath = "/dev/full";
  sheets_req.format = std::string(format);
  auto st = export_sheets_task(app, sheets_req);
  ASSERT_FALSE(st) << format;
  EXPECT_EQ(st.error(), "No space left on device");
  BatchExportRequest batch_req;
  batch_req.sourcePaths = {dir.file("a.csv")};
  batch_req.destinationPath = "/dev/full";
  batch_req.format = std::string(format);
  st = export_batch_task(app, batch_req);
  ASSERT_FALSE(st) << format;
  EXPECT_EQ(st.error(), "No space left on device");
}

// The first entry of that name wins. A part of no bytes and a missing one both come back empty, so
// a test that must tell them apart looks in `names`.
std::string Package::part(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return bytes[i];
  }
  return {};
}

namespace {

// Reads the entry at `index` into `bytes`; true when all of it was read.
bool read_entry(zip_t* zip, zip_uint64_t index, const zip_stat_t& st, std::string& bytes) {
  // Sized first from the uncompressed length, because zip_fread fills the buffer it is given and
  // does not grow it.
  bytes.assign(static_cast<std::size_t>(st.size), '\0');
  zip_file_t* f = zip_fopen_index(zip, index, 0);
  if (f == nullptr) return false;
  // zip_fread returns -1 on an error, so the count is compared as a signed number. An empty entry
  // passes with 0 == 0.
  const bool whole = zip_fread(f, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size);
  zip_fclose(f);
  return whole;
}

}  // namespace

Package read_package(const std::string& path) {
  Package p;
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (zip == nullptr) return p;
  const zip_int64_t n = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(zip, index, 0, &st);
    std::string bytes;
    (void)read_entry(zip, index, st,
                     bytes);  // a short entry keeps its zero fill and fails the test that reads it
    // The three vectors grow together, so one index means the same entry in each.
    p.names.emplace_back(st.name);
    p.bytes.push_back(std::move(bytes));
    p.methods.push_back(st.comp_method);
  }
  // Frees the archive without writing anything back.
  zip_discard(zip);
  return p;
}

std::optional<std::string> zip_part(const std::string& path, std::string_view name) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (zip == nullptr) return std::nullopt;
  std::optional<std::string> out;
  // libzip wants a terminated string, which a string_view need not be.
  const std::string wanted(name);
  const zip_int64_t at = zip_name_locate(zip, wanted.c_str(), 0);
  zip_stat_t st;
  // The sign is tested before the cast: -1 for a missing name would turn into a huge unsigned
  // index.
  if (at >= 0 && zip_stat_index(zip, static_cast<zip_uint64_t>(at), 0, &st) == 0) {
    std::string bytes;
    if (read_entry(zip, static_cast<zip_uint64_t>(at), st, bytes)) out = std::move(bytes);
  }
  zip_discard(zip);
  return out;
}

}  // namespace ll::exports::testing
