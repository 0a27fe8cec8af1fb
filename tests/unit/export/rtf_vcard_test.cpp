/*
 * Pins the RTF and vCard writers at two levels. Golden files compare whole outputs of the batch
 * and sheets tasks, with text that needs escaping, uneven row widths and cell styles. The
 * remaining tests call append_rtf_row, append_rtf_text and append_vcard directly, or run the task
 * with rows that have no cells and with a device that refuses the data. The append functions add
 * to a string the caller owns.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "export/export.hpp"
#include "export/writers/rtf_vcard.hpp"
#include "helpers.hpp"

namespace ll::exports {
namespace {

using nlohmann::json;
using testing::expect_full_device_refuses;
using testing::expect_golden;
using testing::make_batch_request;
using testing::make_sheets_request;
using testing::read_file;
using testing::RecordingEmitter;
using testing::run_sheets_request;
using testing::run_two_source_batch;
using testing::sheet;
using testing::SheetsRun;
using testing::TempDir;
using testing::write_file;

// Backslashes and braces, vCard separators, line breaks, a tab, non-ASCII and astral
// characters, an attempt to start a new card, an empty row, a one-cell row and a duplicate.
constexpr std::string_view kFirst =
    "name,phone,note\n"
    "Ann,555-1234,\"a\\{b}, c; d\"\n"
    "\"Bob\nEND:VCARD\",,tab\there\n"
    ",,\n"
    "Zoë ✓ 😀,+1,\n"
    "Ann,555-1234,\"a\\{b}, c; d\"\n";
// Repeats the header of kFirst, which the batch rule drops for a second source.
constexpr std::string_view kSecond =
    "name,phone,note\n"
    "Cy,1,2\n";

std::string run_batch(const TempDir& dir, std::string format, ExportOptions options,
                      std::vector<std::uint64_t> columns = {}) {
  BatchExportRequest req = make_batch_request({}, "", std::move(format), options);
  req.columns = std::move(columns);
  return run_two_source_batch(dir, kFirst, kSecond, std::move(req));
}

std::vector<MultiSheetData> sheets() {
  // Styles match rows and cells by position. The rows of styles are uneven: one is empty, one
  // reaches a seventh cell past the header's three, and some entries are null, a bare string or
  // have a number as the weight.
  const json styles = json::parse(R"j([
    [{"fontWeight":"bold"}, {"fontStyle":"italic"}, {"fontWeight":"bold","fontStyle":"italic"}],
    [{"fontWeight":"BOLD"}, "bold", {"fontStyle":"italic","fontWeight":700}],
    [],
    [null, null, null, null, null, null, {"fontWeight":"bold"}]
  ])j");
  return {
      sheet("{Braces} \\ here",
            {{"name", "phone", "note"},
             {"Ann", "", "x,y;z"},
             {"Zoë\r\nnew", "😀", "\\{"},
             {"1", "2", "3", "4", "5", "6", "7"}},
            styles.get<CellStyleRows>()),
      sheet("Second", {{"only"}, {"one"}}),
  };
}

SheetsRun run_sheets(const TempDir& dir, std::string format, ExportOptions options,
                     std::vector<std::uint64_t> columns = {}) {
  SheetsExportRequest req =
      make_sheets_request(sheets(), dir.file("out"), std::move(format), options);
  req.columnsToInclude = std::move(columns);
  return run_sheets_request(req);
}

// The flags are positional: the first drops duplicates, the second empty rows, and the fourth
// keeps the header.
constexpr ExportOptions kHeaderOn{false, true, false, true, false, true};
constexpr ExportOptions kHeaderOffDuplicates{true, true, false, false, false, true};

TEST(RtfVCardGolden, Batch) {
  TempDir dir;
  expect_golden("rtf/batch_header_on.rtf", run_batch(dir, "rtf", kHeaderOn));
  expect_golden("rtf/batch_header_off_duplicates.rtf", run_batch(dir, "RTF", kHeaderOffDuplicates));
  expect_golden("vcf/batch_header_on.vcf", run_batch(dir, "vcard", kHeaderOn));
  expect_golden("vcf/batch_header_off_duplicates.vcf", run_batch(dir, "VCF", kHeaderOffDuplicates));
  // One selected cell: FN only.
  expect_golden("vcf/batch_one_column.vcf", run_batch(dir, "vcf", kHeaderOn, {0}));
}

TEST(RtfVCardGolden, Sheets) {
  TempDir dir;
  const SheetsRun rtf = run_sheets(dir, "rtf", kHeaderOn);
  expect_golden("rtf/sheets_header_on.rtf", rtf.text);
  // Per kept row (6 rows: step 1), then the closing event.
  EXPECT_EQ(rtf.events.size(), 7U);
  expect_golden("rtf/sheets_header_off.rtf", run_sheets(dir, "rtf", kHeaderOffDuplicates).text);
  // Emphasis follows the listed column.
  expect_golden("rtf/sheets_listed_columns.rtf", run_sheets(dir, "rtf", kHeaderOn, {2, 0}).text);
  const SheetsRun vcf = run_sheets(dir, "vcard", kHeaderOn);
  expect_golden("vcf/sheets_header_on.vcf", vcf.text);
  // The vCard writer sends no event per row, so only the closing one comes, with 4 + 2 kept rows.
  EXPECT_EQ(vcf.events,
            (std::vector<std::string>{R"({"current":6,"total":6,"percentage":100.0})"}));
  expect_golden("vcf/sheets_header_off.vcf", run_sheets(dir, "vcf", kHeaderOffDuplicates).text);
}

TEST(RtfVCard, RowWidths) {
  struct Case {
    std::size_t cells;
    std::string_view definitions;
  };
  // In RTF a \cellx ends the definition of one cell, so the four borders are repeated before each
  // right edge.
  const std::string def =
      "\\clbrdrt\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 "
      "\\clbrdrr\\brdrs\\brdrw10 \\cellx";
  // The width is cut to a whole number before it is multiplied: 9000 / 7 gives 1285, and the
  // seventh edge is 8995 instead of 9000. Zero cells must not divide at all and still give an
  // opened and closed row.
  for (const auto& [n, edges] : std::vector<std::pair<std::size_t, std::vector<int>>>{
           {0, {}},
           {1, {9000}},
           {3, {3000, 6000, 9000}},
           {7, {1285, 2570, 3855, 5140, 6425, 7710, 8995}}}) {
    const std::vector<std::string> cells(n, "x");
    std::string got;
    append_rtf_row(got, cells);
    std::string want = "\\trowd\n";
    for (int edge : edges) want += def + std::to_string(edge) + " ";
    want += "\n";
    for (std::size_t k = 0; k < n; ++k) want += "\\pard\\intbl x \\cell\n";
    want += "\\row\n";
    EXPECT_EQ(got, want) << n << " cells";
  }
}

TEST(RtfVCard, RtfText) {
  struct Case {
    std::string_view input, expected;
  };
  // Characters outside ASCII become UTF-16 units written as signed 16-bit numbers: D83D is 55357,
  // less 65536 gives -10179. The question mark is the fallback for readers without Unicode, and
  // the space after \line or \tab ends the control word. CR LF counts as one break.
  const Case cases[] = {
      {"a\\{b}", "a\\\\\\{b\\}"},
      {"1\n2\r\n3\r4\t5", "1\\line 2\\line 3\\line 4\\tab 5"},
      {"é€", "\\u233?\\u8364?"},
      {"\xEF\xBF\xBF", "\\u-1?"},    // U+FFFF as a signed 16-bit number
      {"😀", "\\u-10179?\\u-8704?"},  // U+1F600 as D83D DE00
      {"a\xFF", "a\\u-3?"},          // invalid byte: U+FFFD
      {"plain text 0-9", "plain text 0-9"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_rtf_text(out, c.input);
    EXPECT_EQ(out, c.expected) << c.input;
  }
}

TEST(RtfVCard, VCardCards) {
  std::string out;
  append_vcard(out, std::vector<std::string_view>{});
  EXPECT_EQ(out, "");
  // The first cell is the name and the others become numbered notes, empty ones included. A line
  // break turns into a backslash and an n, so END:VCARD inside a cell stays on its note line.
  append_vcard(out, std::vector<std::string_view>{"Ann", "", "a,b;c\\d\r\nEND:VCARD\nBEGIN:VCARD"});
  EXPECT_EQ(out,
            "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nNOTE:Col1: \nNOTE:Col2: "
            "a\\,b\\;c\\\\d\\nEND:VCARD\\nBEGIN:VCARD\n"
            "END:VCARD\n");
}

TEST(RtfVCard, RowsWithoutCells) {
  TempDir dir;
  write_file(dir.file("a.csv"), "a,b\n1,2\n");
  auto req = make_batch_request({dir.file("a.csv")}, dir.file("out"), "vcard",
                                {false, false, false, true, false, true});
  // Neither of the two rows has a column 9, and empty rows are kept, so both reach the writer
  // without cells. The vCard file is then empty, while RTF writes two rows without cells.
  req.columns = {9};
  RecordingEmitter app;
  ASSERT_TRUE(export_batch_task(app, req));
  EXPECT_EQ(read_file(req.destinationPath), "");
  req.format = "rtf";
  ASSERT_TRUE(export_batch_task(app, req));
  EXPECT_EQ(read_file(req.destinationPath),
            "{\\rtf1\\ansi\\deff0\n\\trowd\n\n\\row\n\\trowd\n\n\\row\n}\n");
}

TEST(RtfVCard, FailedWriteGivesTheSystemText) {
  TempDir dir;
  // An ASSERT inside the helper only leaves the helper, so this macro is what stops the loop.
  for (std::string_view format : {"rtf", "vcard"})
    ASSERT_NO_FATAL_FAILURE(expect_full_device_refuses(dir, format));
}

}  // namespace
}  // namespace ll::exports
