// Export of what the page holds (its 500 rows plus the source's rows past them) beside the
// batch export of the same file to the same format: a 12-column CSV and an XLSX made from it,
// to CSV, JSON, XLSX and ODS. An XLSX source to XLSX goes through the new-workbook writer, the
// page having deleted a column (the batch peer leaves the same column out). Peak memory at a
// tenth and at all of the rows shows whether it stays flat. Prints ratios; judges nothing.
// `bench_export_preview one page|batch SOURCE FORMAT ROWS OUT` runs one export alone.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../common/batch_export.hpp"
#include "../common/big_csv.hpp"
#include "../common/setup.hpp"
#include "export/preview_window.hpp"
#include "sources/sources.hpp"

namespace {

namespace fs = std::filesystem;
using ll::bench::in_child;
using ll::bench::NullEmitter;
using ll::bench::Run;
using ll::exports::ExportOptions;

constexpr ExportOptions kPageDefaults{false, true, false, true, false, true};
constexpr std::uint64_t kDeleted = 1;  // "name"
constexpr std::uint64_t kWidth = 12;

// The page's sheet as the reading side sent it, with the deleted column gone when `deleted`.
ll::exports::MultiSheetData page_sheet(const fs::path& src, bool deleted) {
  ll::exports::MultiSheetData sheet;
  const bool workbook = src.extension() == ".xlsx";
  std::size_t seen = 0;
  const ll::sources::RowConsumer take =
      [&](std::string_view name, std::span<const ll::cells::JsonCell> row) -> ll::Status {
    if (seen++ == 0) sheet.name = std::string(name);
    if (seen > ll::exports::kPreviewWindow) return ll::fail("window read");
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (!(deleted && k == kDeleted)) texts.push_back(ll::exports::page_cell_text(row[k]));
    }
    sheet.rows.push_back(std::move(texts));
    return {};
  };
  (void)ll::sources::stream_source_rows(src.string(), take, false);
  if (!workbook) sheet.name = "Data";
  if (deleted) {
    sheet.sourceColumns.emplace();
    for (std::uint64_t k = 0; k < kWidth; ++k) {
      if (k != kDeleted) sheet.sourceColumns->push_back(k);
    }
  }
  return sheet;
}

Run run_preview(const fs::path& src, const fs::path& dst, const std::string& format, bool deleted) {
  return in_child([&] {
    NullEmitter app;
    ll::exports::SheetsExportRequest req;
    req.sheets = {page_sheet(src, deleted)};
    req.destinationPath = dst.string();
    req.format = format;
    req.options = kPageDefaults;
    req.sourcePath = src.string();
    auto st = ll::exports::export_sheets_task(app, std::move(req));
    if (!st) std::fprintf(stderr, "preview export: %s\n", st.error().c_str());
    return static_cast<bool>(st);
  });
}

Run run_batch(const fs::path& src, const fs::path& dst, const std::string& format, bool deleted,
              long rows) {
  if (!deleted)
    return ll::bench::run_batch_export(src, dst, format, kPageDefaults,
                                       static_cast<std::uint32_t>(rows));
  return in_child([&] {
    NullEmitter app;
    ll::exports::BatchExportRequest req;
    req.sourcePaths = {src.string()};
    req.destinationPath = dst.string();
    req.format = format;
    req.options = kPageDefaults;
    req.totalRows = static_cast<std::uint32_t>(rows);
    for (std::uint64_t k = 0; k < kWidth; ++k) {
      if (k != kDeleted) req.columns.push_back(k);
    }
    auto st = ll::exports::export_batch_task(app, std::move(req));
    if (!st) std::fprintf(stderr, "batch export: %s\n", st.error().c_str());
    return static_cast<bool>(st);
  });
}

}  // namespace

// `one page|batch SOURCE FORMAT ROWS OUT`: a single export in this process, for farm-bench's
// paired runs of the two against each other.
int run_one(char** argv) {
  const std::string mode = argv[2], format = argv[4];
  const fs::path src = argv[3], out = argv[6];
  const bool deleted = src.extension() == ".xlsx" && format == "xlsx";
  const Run r = mode == "page" ? run_preview(src, out, format, deleted)
                               : run_batch(src, out, format, deleted, std::atol(argv[5]));
  return r.ok ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "one") return run_one(argv);
  const auto [rows, dir] = ll::bench::rows_and_dir(argc, argv, 1000000, "ll_bench_export_preview");
  const long tenth = rows / 10;
  struct Source {
    const char* kind;
    fs::path full, small;
  };
  Source sources[] = {{"CSV", dir / "big.csv", dir / "tenth.csv"},
                      {"XLSX", dir / "big.xlsx", dir / "tenth.xlsx"}};
  ll::bench::make_csv(sources[0].full, rows);
  ll::bench::make_csv(sources[0].small, tenth);
  for (const auto& [from, to] : {std::pair{sources[0].full, sources[1].full},
                                 std::pair{sources[0].small, sources[1].small}}) {
    if (!ll::bench::run_batch_export(from, to, "xlsx", {false, false, false, true, false, false}, 0,
                                     "making the XLSX")
             .ok) {
      return 1;
    }
  }
  std::printf("sources: %ld rows x 12 columns (and %ld), CSV %.1f MB, XLSX %.1f MB\n", rows, tenth,
              static_cast<double>(fs::file_size(sources[0].full)) / 1e6,
              static_cast<double>(fs::file_size(sources[1].full)) / 1e6);
  std::printf("%-12s %9s %9s %7s   %10s %10s %7s   %12s\n", "", "batch s", "page s", "ratio",
              "batch KB", "page KB", "ratio", "page KB 1/10");
  for (const Source& s : sources) {
    for (const std::string format : {"csv", "json", "xlsx", "ods"}) {
      const bool deleted = std::string(s.kind) == "XLSX" && format == "xlsx";
      const fs::path out = dir / ("out." + format);
      const Run batch = run_batch(s.full, out, format, deleted, rows);
      const Run page = run_preview(s.full, out, format, deleted);
      const Run page_small = run_preview(s.small, out, format, deleted);
      if (!batch.ok || !page.ok || !page_small.ok) return 1;
      const std::string label = std::string(s.kind) + " -> " + format;
      std::printf("%-12s %9.2f %9.2f %6.2fx   %10ld %10ld %6.2fx   %12ld\n", label.c_str(),
                  batch.seconds, page.seconds, page.seconds / batch.seconds, batch.peak_kb,
                  page.peak_kb,
                  static_cast<double>(page.peak_kb) / static_cast<double>(batch.peak_kb),
                  page_small.peak_kb);
    }
  }
  std::printf(
      "targets: time within 1.3x of the batch export, peak memory within 2x, flat from a tenth to "
      "all rows\n");
  return 0;
}
