// Exports under a file-size limit just short of their output, in a child process: the
// write that fails is the last one, so a writer that drops the result of its final flush or
// close reports success. Every run must fail with the cause and leave the destination as it
// was, whether there was none or an earlier file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include "export/export.hpp"
#include "helpers.hpp"
#include "hostile/child.hpp"

namespace ll::exports {
namespace {

using testing::folder_names;
using testing::make_batch_request;
using testing::make_sheets_request;
using testing::read_file;
using testing::RecordingEmitter;
using testing::Rows;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

enum class Entry { Sheets, Resave, Batch, ExportExcel, PdfBytes };

struct LimitCase {
  std::string_view name;
  Entry entry;
  std::string_view format;  // the identifier, or the extension for the two commands
  std::string_view error;   // the exact error text
};

constexpr std::string_view kTooLarge = "File too large";
constexpr std::string_view kPackageCut = "Failed to save the workbook: File too large";

const LimitCase kCases[] = {
    {"csv_sheets", Entry::Sheets, "csv", kTooLarge},
    {"csv_batch", Entry::Batch, "csv", kTooLarge},
    {"dbf_sheets", Entry::Sheets, "dbf", kTooLarge},
    {"dbf_batch", Entry::Batch, "dbf", kTooLarge},
    {"ods_sheets", Entry::Sheets, "ods", "Failed to write ODS file: File too large"},
    {"ods_batch", Entry::Batch, "ods", "Failed to write ODS file: File too large"},
    {"xlsx_sheets", Entry::Sheets, "xlsx", kPackageCut},
    {"xlsx_batch", Entry::Batch, "xlsx", kPackageCut},
    {"xlsx_export_excel", Entry::ExportExcel, "xlsx", kPackageCut},
    {"xlsx_resave_sheets", Entry::Resave, "xlsx",
     "Failed to save modified Excel: Write error: File too large"},
    {"parquet_sheets", Entry::Sheets, "parquet", kTooLarge},
    {"parquet_batch", Entry::Batch, "parquet", kTooLarge},
    {"arrow_sheets", Entry::Sheets, "arrow", kTooLarge},
    {"arrow_batch", Entry::Batch, "arrow", kTooLarge},
    {"pdf_sheets", Entry::Sheets, "pdf", "Failed to save PDF: File too large"},
    {"pdf_batch", Entry::Batch, "pdf", kTooLarge},
    {"pdf_bytes", Entry::PdfBytes, "pdf", kTooLarge},
};

// Enough rows that a workbook's sheet text is larger than the whole compressed package, few
// enough that a table format stays within one output buffer.
Rows table_rows() {
  Rows rows{{"name", "amount", "note"}};
  for (int i = 0; i < 200; ++i) {
    // All text: a columnar table takes its column types from the first row, the header here.
    rows.push_back(
        {"row " + std::to_string(i), "a" + std::to_string(i * 7), "n" + std::to_string(i % 10)});
  }
  return rows;
}

std::string csv_of(const Rows& rows) {
  std::string text;
  for (const auto& row : rows) text += row[0] + "," + row[1] + "," + row[2] + "\n";
  return text;
}

Status run_export(const LimitCase& c, const TempDir& dir, const std::string& destination) {
  RecordingEmitter app;
  switch (c.entry) {
    case Entry::Sheets:
      return export_sheets_task(app, make_sheets_request({testing::sheet("Data", table_rows())},
                                                         destination, std::string(c.format)));
    case Entry::Resave: {
      // The source workbook's own cells, so that the page's sheet matches it and it is re-saved.
      SheetsExportRequest req = make_sheets_request({testing::sheet("Sheet1", table_rows())},
                                                    destination, std::string(c.format));
      req.sourcePath = dir.file("source.xlsx");
      return export_sheets_task(app, std::move(req));
    }
    case Entry::Batch:
      return export_batch_task(
          app, make_batch_request({dir.file("in.csv")}, destination, std::string(c.format)));
    case Entry::ExportExcel:
      return export_excel(table_rows(), destination);
    case Entry::PdfBytes:
      return write_pdf_bytes(destination, std::vector<std::uint8_t>(20000, 'p'));
  }
  return fail("unknown entry");
}

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimit, LastWriteFailureIsReportedAndTheDestinationKept) {
  const LimitCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("in.csv"), csv_of(table_rows()));
  ASSERT_TRUE(export_excel(table_rows(), dir.file("source.xlsx")));
  fs::create_directories(dir.path() / "free");
  fs::create_directories(dir.path() / "limited");

  const std::string unlimited = (dir.path() / "free" / ("out." + std::string(c.format))).string();
  const Status free_run = run_export(c, dir, unlimited);
  ASSERT_TRUE(free_run) << free_run.error();
  const auto size = fs::file_size(unlimited);
  ASSERT_GT(size, 1u);

  // A workbook's size moves by a byte or two with the clock (its compressed core properties
  // hold the time of writing); 8 bytes short still cuts its last write, the 22-byte end record.
  const std::uint64_t short_by = c.format == "xlsx" ? 8 : 1;
  const std::string destination =
      (dir.path() / "limited" / ("out." + std::string(c.format))).string();
  const std::string earlier = "the user's earlier file\n";
  for (const bool existing : {false, true}) {
    if (existing) write_file(destination, earlier);
    const auto before = folder_names(dir.path() / "limited");
    const hostile::ChildResult r = hostile::run_in_child(
        std::uint64_t{4} << 30, std::chrono::seconds(60), [&]() -> std::string {
          signal(SIGXFSZ,
                 SIG_IGN);  // the write then fails with EFBIG instead of ending the process
          const rlimit lim{size - short_by, size - short_by};
          setrlimit(RLIMIT_FSIZE, &lim);
          const Status st = run_export(c, dir, destination);
          return st ? "ok" : "error: " + st.error();
        });
    ASSERT_TRUE(r.finished) << c.name << " ended by " << r.failure;
    EXPECT_EQ(r.outcome, "error: " + std::string(c.error))
        << c.name << (existing ? " onto an earlier file" : "");
    EXPECT_EQ(folder_names(dir.path() / "limited"), before) << c.name << ": a file was left behind";
    if (existing) {
      EXPECT_TRUE(read_file(destination) == earlier) << c.name << ": the earlier file was changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, FileSizeLimit, ::testing::ValuesIn(kCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ll::exports
