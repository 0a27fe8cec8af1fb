/*
 * Runs export_sheets_task from request to output file and checks the bytes written, the error text
 * and the progress events. Sheet rows arrive in the request as the page holds them. When a source
 * path is given and the page fills its window of 500 rows, the rows after it are read from the
 * source, once to count what the filters keep and once more to write. The later tests therefore
 * check that the count, the filters, the column map and the number texts agree between page and
 * source, and that a source changed between the passes fails the export.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "export/export.hpp"
#include "export/preview_window.hpp"
#include "export/writer.hpp"
#include "helpers.hpp"

namespace ll::exports {
namespace {

using testing::expect_golden;
using testing::make_sheets_request;
using testing::read_file;
using testing::RecordingEmitter;
using testing::Rows;
using testing::sheet;
using testing::TempDir;
using testing::write_file;

// The fourth column is empty in each row, its name included, so the empty_columns case can drop
// it. The row of spaces and a tab counts as empty, and the second Ann is a duplicate.
const Rows kPeople = {
    {"name", "city", "note", ""},
    {"Ann", "New York", "say \"hi\"", ""},
    {"Bob", "", "a,b", ""},
    {"  ", "", "\t", ""},
    {"Cy", "line\nbreak", "tab\there", ""},
    {"Ann", "New York", "say \"hi\"", ""},
    {"Dee", "Zürich", "\\back/slash", ""},
};
const Rows kShort = {{"k", "v"}, {"Ann", "New York"}, {"x"}, {"Ann", "New York"}};

struct SheetsCase {
  std::string_view name;
  std::vector<MultiSheetData> sheets;
  ExportOptions options;
  std::vector<std::uint64_t> columns;
};

// In the options the first flag drops duplicates, the second empty rows, the third columns without
// data, and the fourth keeps the header. The sheet name with a quote, a backslash and a line break
// checks escaping.
const SheetsCase kCases[] = {
    {"one_sheet", {sheet("People", kPeople)}, {false, true, false, true, false, true}, {}},
    {"one_sheet_no_header_duplicates",
     {sheet("People", kPeople)},
     {true, false, false, false, false, true},
     {}},
    {"two_sheets",
     {sheet("People", kPeople), sheet("Q\"u\\o\nte", kShort)},
     {true, true, false, true, false, true},
     {}},
    {"empty_columns",
     {sheet("People", kPeople), sheet("Short", kShort)},
     {false, true, true, true, false, true},
     {}},
    {"listed_columns", {sheet("People", kPeople)}, {false, true, false, true, false, true}, {2, 0}},
};

class SheetsGolden : public ::testing::TestWithParam<std::tuple<SheetsCase, std::string_view>> {};

TEST_P(SheetsGolden, MatchesGolden) {
  const auto& [c, format] = GetParam();
  TempDir dir;
  auto req = make_sheets_request(c.sheets, dir.file("out"), std::string(format), c.options);
  req.columnsToInclude = c.columns;
  RecordingEmitter app;
  auto st = export_sheets_task(app, req);
  ASSERT_TRUE(st) << st.error();
  expect_golden(std::string(format) + "/sheets_" + std::string(c.name) + "." + std::string(format),
                read_file(req.destinationPath));
  const auto events = app.payloads();
  ASSERT_FALSE(events.empty());
  // The closing event must count up to its total even when filters removed rows, since the total
  // is taken after filtering.
  const auto closing = nlohmann::json::parse(events.back());
  EXPECT_EQ(closing["current"], closing["total"]);
  // The 19 characters are the length of the expected ending. Comparing text keeps the .0, which a
  // parsed number would hide.
  EXPECT_EQ(events.back().substr(events.back().size() - 19), "\"percentage\":100.0}");
}

// Five cases times four formats make 20 tests, named such as one_sheet_csv.
INSTANTIATE_TEST_SUITE_P(Sheets, SheetsGolden,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values("csv", "tsv", "txt", "json")),
                         [](const auto& tp) {
                           return std::string(std::get<0>(tp.param).name) + "_" +
                                  std::string(std::get<1>(tp.param));
                         });

SheetsExportRequest request_for(const TempDir& dir, std::vector<MultiSheetData> sheets,
                                std::string format) {
  // The folders deep/er do not exist in a new TempDir, so the task has to create them.
  return make_sheets_request(std::move(sheets), dir.file("deep/er/out"), std::move(format));
}

TEST(SheetsPipeline, ProgressPerFormat) {
  TempDir dir;
  {
    RecordingEmitter
        app;  // delimited: per kept row (step 1 below 200 rows), then the closing event
    // Both rows are kept, the header among them, so rows 1 and 2 report and the closing event
    // repeats the last numbers.
    ASSERT_TRUE(export_sheets_task(app, request_for(dir, {sheet("S", {{"a"}, {"b"}})}, "CSV")));
    EXPECT_EQ(app.payloads(),
              (std::vector<std::string>{R"({"current":1,"total":2,"percentage":50.0})",
                                        R"({"current":2,"total":2,"percentage":100.0})",
                                        R"({"current":2,"total":2,"percentage":100.0})"}));
  }
  {
    RecordingEmitter app;  // JSON with two sheets: once per sheet, counting kept rows so far
    // One row of three is 1 / 3 * 100, and the digits depend on that order: 100 / 3 would give
    // 33.333333333333336.
    ASSERT_TRUE(export_sheets_task(
        app, request_for(dir, {sheet("S", {{"a"}}), sheet("T", {{"b"}, {"c"}})}, "Json")));
    EXPECT_EQ(app.payloads(),
              (std::vector<std::string>{R"({"current":1,"total":3,"percentage":33.33333333333333})",
                                        R"({"current":3,"total":3,"percentage":100.0})",
                                        R"({"current":3,"total":3,"percentage":100.0})"}));
  }
}

TEST(SheetsPipeline, AllRowsFilteredAway) {
  TempDir dir;
  RecordingEmitter app;
  auto req = request_for(dir, {sheet("S", {{"only header"}})}, "json");
  // The only row is the header, so nothing is kept. JSON still gets an empty array, with one event
  // for the sheet and one at the close, and 0 of 0 counts as 100 percent.
  req.options.includeHeader = false;
  ASSERT_TRUE(export_sheets_task(app, req));
  EXPECT_EQ(read_file(req.destinationPath), "[]");
  EXPECT_EQ(app.payloads(),
            (std::vector<std::string>{R"({"current":0,"total":0,"percentage":100.0})",
                                      R"({"current":0,"total":0,"percentage":100.0})"}));
}

TEST(SheetsPipeline, NoSheetsCreatesTheFolderButNoFile) {
  TempDir dir;
  RecordingEmitter app;
  auto req = request_for(dir, {}, "csv");
  auto st = export_sheets_task(app, req);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "No sheets to export");
  // The folder is made before the sheets are checked, and the output is opened only after that, so
  // this error leaves a folder but no file.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "deep/er"));
  EXPECT_FALSE(std::filesystem::exists(req.destinationPath));
  EXPECT_TRUE(app.events.empty());
}

TEST(SheetsPipeline, FallbackText) {
  TempDir dir;
  for (std::string_view id : {"yaml", "SQLITE"}) {
    RecordingEmitter app;
    auto req = request_for(dir, {sheet("S", {{"a"}})}, std::string(id));
    // An unknown identifier is no error: the file gets one line of text instead of the rows, and
    // only the closing event is sent.
    ASSERT_TRUE(export_sheets_task(app, req));
    std::string lowered(id);
    // std::tolower needs a value in the range of unsigned char, so a plain char is cast first.
    for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(read_file(req.destinationPath), "Data exported in " + lowered + " format.\n");
    EXPECT_EQ(app.payloads(),
              (std::vector<std::string>{R"({"current":1,"total":1,"percentage":100.0})"}));
  }
}

TEST(SheetsPipeline, OutputThatCannotBeCreated) {
  TempDir dir;
  // A plain file stands where a folder is needed, which fails even for root and before an event is
  // sent.
  write_file(dir.file("blocker"), "");
  RecordingEmitter app;
  auto req = request_for(dir, {sheet("S", {{"a"}})}, "csv");
  req.destinationPath = dir.file("blocker") + "/out.csv";
  auto st = export_sheets_task(app, req);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Not a directory");
  EXPECT_TRUE(app.events.empty());
}

TEST(SheetsPipeline, FailedFinalFlushIsAnError) {
  // On Linux /dev/full opens normally and fails each write with ENOSPC. The small output waits in
  // a buffer, so the failure comes at the last flush, after the row events.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  // Events while writing (one row, one sheet), and no closing event after the failure.
  const std::pair<std::string_view, std::size_t> cases[] = {{"csv", 1}, {"json", 1}, {"yaml", 0}};
  for (const auto& [format, events] : cases) {
    RecordingEmitter app;
    auto st = export_sheets_task(
        app, make_sheets_request({sheet("S", {{"a"}})}, "/dev/full", std::string(format)));
    ASSERT_FALSE(st) << format;
    EXPECT_EQ(st.error(), "No space left on device");
    EXPECT_EQ(app.payloads().size(), events) << format;
  }
}

TEST(SheetsPipeline, DestinationThatIsTheSourceIsRefused) {
  TempDir dir;
  write_file(dir.file("a.csv"), "a\n1\n");
  RecordingEmitter app;
  auto req = request_for(dir, {sheet("Data", {{"a"}, {"1"}})}, "csv");
  req.destinationPath = dir.file("a.csv");
  req.sourcePath = dir.file("a.csv");
  auto st = export_sheets_task(app, req);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Refusing to export onto the source file itself: " + dir.file("a.csv"));
  // Opening the destination for writing would cut the file to zero length, so the refusal has to
  // come first; the unchanged content proves it.
  EXPECT_EQ(read_file(dir.file("a.csv")), "a\n1\n");
}

TEST(SheetsPipeline, StylesFollowTheNarrowedColumns) {
  MultiSheetData s = sheet("S", {{"a", "", "c"}, {"1", "", "3"}});
  // Styles keep the sheet's own column numbers, and the k values tell them apart. Column 1 is
  // empty in both rows, so the kept columns are 0 and 2.
  s.cellStyles = CellStyleRows{
      {nlohmann::json::object({{"k", 0}}), nullptr, nlohmann::json::object({{"k", 2}})},
      {nullptr, nullptr, nlohmann::json::object({{"k", 12}})}};
  std::vector<bool> flags;
  for (const auto& row : s.rows) mark_nonempty_columns(row, {}, flags);
  SheetRows rows;
  rows.sheet = &s;
  rows.page_rows = s.rows.size();
  rows.columns = narrow_columns_by_data({}, flags);
  const std::vector<KeptRow> kept = filter_sheet_rows(s.rows, ExportOptions{}, rows.columns);
  ASSERT_EQ(rows.columns, (std::vector<std::uint64_t>{0, 2}));
  ASSERT_EQ(kept.size(), 2u);
  // Position 1 of the output is column 2 of the sheet, hence k is 2. A null style and a position
  // past the kept columns both give nullptr.
  EXPECT_EQ((*kept_cell_style(rows, kept[0], 1))["k"], 2);
  EXPECT_EQ(kept_cell_style(rows, kept[1], 0), nullptr);
  EXPECT_EQ((*kept_cell_style(rows, kept[1], 1))["k"], 12);
  EXPECT_EQ(kept_cell_style(rows, kept[1], 5), nullptr);
}

// ---- Rows past the page's window come from the source ----------------------------------

struct PageNumberCase {
  double v;
  std::string_view text;
};

TEST(PreviewWindow, PageNumberText) {
  // These are the texts JavaScript gives for numbers: plain digits from 0.000001 up to below 1e21,
  // an exponent outside that range, and no sign on negative zero. For large values the shortest
  // digits that read back are padded with zeros, so 9223372036854775807.0 ends in 776000.
  const PageNumberCase cases[] = {
      {11.0, "11"},
      {1.5, "1.5"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {-123.456, "-123.456"},
      {9223372036854775807.0, "9223372036854776000"},
      {1.2345e-5, "0.000012345"},
      {-42.0, "-42"},
      {9007199254740991.0, "9007199254740991"},
      {9007199254740992.0, "9007199254740992"},
      {1e17, "100000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_number_text(c.v), c.text) << c.v;
  EXPECT_EQ(page_cell_text(cells::JsonCell{}), "");
  EXPECT_EQ(page_cell_text(cells::JsonCell{true}), "true");
  EXPECT_EQ(page_cell_text(cells::JsonCell{std::uint64_t{7}}), "7");
}

// The page's window: the first 500 rows, some of them edited, as the page sends them.
Rows page_window(const Rows& source) {
  // The source needs at least 500 rows. The two edits exist only in the page, so the output shows
  // that rows inside the window come from there; row 499 is the window's last.
  Rows page(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(kPreviewWindow));
  page[3][1] = "edited";
  page[499][0] = "last edited";
  return page;
}

void expect_all_rows(const std::string& csv_out, const Rows& page, const Rows& tail) {
  std::string want;
  for (const auto* part : {&page, &tail}) {
    for (const auto& row : *part) {
      // Cells are joined without quoting, so this fits only texts that the CSV writer leaves bare.
      for (std::size_t k = 0; k < row.size(); ++k) want += (k ? "," : "") + row[k];
      want += '\n';
    }
  }
  // Report the first difference only: the texts are long.
  const auto diff = std::mismatch(csv_out.begin(), csv_out.end(), want.begin(), want.end());
  // std::mismatch stops at the end of the shorter text, so both ends have to be reached for the
  // two to be equal.
  if (diff.first != csv_out.end() || diff.second != want.end()) {
    const auto at = static_cast<std::size_t>(diff.first - csv_out.begin());
    ADD_FAILURE() << "outputs differ at byte " << at << " of " << csv_out.size() << " (want "
                  << want.size() << "): got \"" << csv_out.substr(at, 40) << "\", want \""
                  << want.substr(at, 40) << "\"";
  }
}

TEST(PreviewWindow, DelimitedSourceGivesEveryRow) {
  TempDir dir;
  std::string csv = "n,x\n";
  Rows source = {{"n", "x"}};
  Rows tail;
  for (int i = 1; i < 1200; ++i) {
    // The file says 007.50 where the page shows 7.5: rows past the window must be read as numbers
    // and turned into the page's text, not copied.
    csv += std::to_string(i) + ",00" + std::to_string(i) + ".50\n";
    const Rows::value_type page_row = {std::to_string(i), std::to_string(i) + ".5"};
    source.push_back(page_row);
    // Row 0 is the header, so line i has index i, and the window covers 0 to 499. The tail is the
    // 700 rows from 500 on.
    if (i >= 500) tail.push_back(page_row);
  }
  write_file(dir.file("big.csv"), csv);
  const Rows page = page_window(source);
  RecordingEmitter app;
  auto req = make_sheets_request({sheet("Data", page)}, dir.file("out.csv"), "csv",
                                 {false, true, false, true, false, true});
  req.sourcePath = dir.file("big.csv");
  ASSERT_TRUE(export_sheets_task(app, req));
  expect_all_rows(read_file(req.destinationPath), page, tail);
  EXPECT_EQ(app.payloads().back(), R"({"current":1200,"total":1200,"percentage":100.0})");
}

TEST(PreviewWindow, SourceFailureBeforeAndAfterTheWindow) {
  TempDir dir;
  struct Case {
    int bad_record;  // 1-based record with one field too many
    bool fails;
  };
  // Record 300 is bad inside the window: the page has the 299 rows before it, and they are
  // exported without an error. Record 550 lies past a full page, where leaving rows out would go
  // unnoticed, so the export fails.
  for (const Case c : {Case{300, false}, Case{550, true}}) {
    std::string csv;
    for (int i = 1; i <= 600; ++i)
      csv += i == c.bad_record ? "x,y,z\n" : std::to_string(i) + ",v\n";
    write_file(dir.file("s.csv"), csv);
    Rows page;
    for (int i = 1; i <= std::min(c.bad_record - 1, 500); ++i)
      page.push_back({std::to_string(i), "v"});
    RecordingEmitter app;
    auto req = make_sheets_request({sheet("Data", page)}, dir.file("out.csv"), "csv",
                                   {false, true, false, true, false, true});
    req.sourcePath = dir.file("s.csv");
    auto st = export_sheets_task(app, req);
    if (c.fails) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().rfind("Failed to read the rows past the preview from " +
                                     dir.file("s.csv") + ": CSV error: ",
                                 0),
                0u)
          << st.error();
    } else {
      ASSERT_TRUE(st) << st.error();
      const std::string out = read_file(req.destinationPath);
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 299);
    }
  }
}

TEST(PreviewWindow, WorkbookSourceGivesEveryRow) {
  TempDir dir;
  const std::string book = dir.file("big.xlsx");
  const std::string script =
      "import sys, xlsxwriter\n"
      "wb = xlsxwriter.Workbook(sys.argv[1]); ws = wb.add_worksheet('Sales'); other = "
      "wb.add_worksheet('Other')\n"
      "ws.write_row(0, 0, ['n', 'flag', 'v'])\n"
      "for i in range(1, 1200): ws.write_row(i, 0, [i, i % 2 == 0, i / 4])\n"
      "other.write(0, 0, 'x')\n"
      "wb.close()\n";
  write_file(dir.file("make.py"), script);
  // A failed script skips the test, so it needs python3 with xlsxwriter to run at all.
  if (std::system(("/usr/bin/python3 " + dir.file("make.py") + " " + book).c_str()) != 0) {
    GTEST_SKIP() << "python3-xlsxwriter is not installed";
  }
  Rows source = {{"n", "flag", "v"}};
  Rows tail;
  for (int i = 1; i < 1200; ++i) {
    // Booleans become true and false, and quarters use the page's number text: row 5 gives 5,
    // false, 1.25.
    const Rows::value_type row = {std::to_string(i), i % 2 == 0 ? "true" : "false",
                                  page_number_text(i / 4.0)};
    source.push_back(row);
    if (i >= 500) tail.push_back(row);
  }
  const Rows page = page_window(source);
  RecordingEmitter app;
  auto req =
      make_sheets_request({sheet("Sales", page), sheet("Other", {{"x"}})}, dir.file("out.csv"),
                          "csv", {false, true, false, true, false, true});
  req.sourcePath = book;
  ASSERT_TRUE(export_sheets_task(app, req));
  std::string out = read_file(req.destinationPath);
  // With several sheets each one's rows are followed by a line with a quoted empty field. The
  // first such line here closes Sales, the last closes Other.
  const std::string other_part = "\"\"\nx\n\"\"\n";
  ASSERT_GT(out.size(), other_part.size());
  EXPECT_EQ(out.substr(out.size() - other_part.size()), other_part);
  out.resize(out.size() - other_part.size());
  expect_all_rows(out, page, tail);
}

TEST(PreviewWindow, RowsPastTheWindowFollowTheColumnMap) {
  TempDir dir;
  std::string csv = "a,b,c\n";
  for (int i = 1; i < 600; ++i)
    csv += "a" + std::to_string(i) + ",b" + std::to_string(i) + ",c" + std::to_string(i) + "\n";
  write_file(dir.file("s.csv"), csv);
  using Map = std::vector<std::optional<std::uint64_t>>;
  struct Case {
    std::string_view name;
    std::optional<Map> map;
    std::string_view last_row;  // the output's last line; empty when the export fails
    std::string_view error;     // what follows the tail error's prefix
  };
  // Entry k of the map names the source column behind page column k, and nullopt stands for a
  // column added in the page, which is empty past the window. Map 0, 2, nullopt turns
  // a599,b599,c599 into a599,c599 and an empty cell. Index 3 is past a three-column source and is
  // an error, not an empty column.
  const Case cases[] = {
      {"b_deleted_x_inserted", Map{0, 2, std::nullopt}, "a599,c599,", ""},
      {"reordered", Map{2, 0, 1}, "c599,a599,b599", ""},
      {"no_map_keeps_the_source_columns", std::nullopt, "a599,b599,c599", ""},
      {"past_the_source_width", Map{0, 3, std::nullopt}, "",
       "sheet \"Data\": sourceColumns[1] names source column 3, but the source has 3 columns, so "
       "page column 1 would "
       "be empty past the preview"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Page rows hold only p, so the last line can come only from the source.
    MultiSheetData page = sheet("Data", Rows(kPreviewWindow, {"p", "p", "p"}));
    page.sourceColumns = c.map;
    auto req = make_sheets_request({page}, dir.file("out.csv"), "csv",
                                   {false, true, false, true, false, true});
    req.sourcePath = dir.file("s.csv");
    RecordingEmitter app;
    auto st = export_sheets_task(app, req);
    if (!c.error.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error(), "Failed to read the rows past the preview from " + dir.file("s.csv") +
                                ": " + std::string(c.error));
      continue;
    }
    ASSERT_TRUE(st) << st.error();
    const std::string out = read_file(req.destinationPath);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 600);
    EXPECT_TRUE(out.ends_with("\n" + std::string(c.last_row) + "\n"))
        << out.substr(out.size() - 40);
  }
}

TEST(PreviewWindow, FiltersSeeTheRowsPastTheWindow) {
  TempDir dir;
  struct Case {
    std::string_view name;
    std::string_view row_550;  // the third column is empty in the page, its name too
    std::string_view want_last;
    std::string_view want_550;
  };
  // Whether the third column stays depends on the whole source. An x in row 550 keeps it for each
  // row, page rows included; without it the column goes everywhere.
  const Case cases[] = {
      {"column_empty_only_in_the_page_stays", "k550,v550,x", "k599,v599,", "k550,v550,x"},
      {"column_empty_everywhere_goes", "k550,v550,", "k599,v599", "k550,v550"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string csv = "k,v,\n";
    Rows page = {{"k", "v", ""}};
    for (int i = 1; i < 600; ++i) {
      const std::string n = std::to_string(i);
      if (i == 510) {
        csv += "k10,v10,\n";  // the same as page row 10
      } else if (i == 520) {
        csv += ",,\n";
      } else if (i == 550) {
        csv += std::string(c.row_550) + "\n";
      } else {
        csv += "k" + n + ",v" + n + ",\n";
      }
      if (i < 500) page.push_back({"k" + n, "v" + n, ""});
    }
    write_file(dir.file("s.csv"), csv);
    auto req = make_sheets_request({sheet("Data", page)}, dir.file("out.csv"), "csv",
                                   {true, true, true, true, false, true});
    req.sourcePath = dir.file("s.csv");
    RecordingEmitter app;
    ASSERT_TRUE(export_sheets_task(app, req));
    const std::string out = read_file(req.destinationPath);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'),
              598);  // 600 lines, less a repeat and an empty row
    EXPECT_EQ(app.payloads().back(), R"({"current":598,"total":598,"percentage":100.0})");
    EXPECT_TRUE(out.ends_with("\n" + std::string(c.want_last) + "\n"));
    EXPECT_NE(out.find("\n" + std::string(c.want_550) + "\n"), std::string::npos);
    // Finding the same place from both ends means the row occurs once: row 510 of the source was
    // recognised as a repeat of page row 10.
    EXPECT_EQ(out.find("\nk10,v10"), out.rfind("\nk10,v10"));
  }
}

// The total is counted from the source's own cells, the rows written from their page texts:
// both must keep the same rows whatever the map and the selection.
TEST(PreviewWindow, TotalMatchesTheRowsWritten) {
  TempDir dir;
  std::string csv = "a,b,c\n";
  for (int i = 1; i < 600; ++i) {
    // Past the window, 33 rows have only x in b, 33 only z in c, and 34 hold blanks alone. The
    // kept count thus depends on which source columns the map and the selection reach.
    csv += i % 3 == 0 ? " ,x,\n" : i % 3 == 1 ? ",,z\n" : " , ,\t\n";
  }
  write_file(dir.file("s.csv"), csv);
  using Map = std::vector<std::optional<std::uint64_t>>;
  struct Case {
    std::string_view name;
    std::optional<Map> map;
    std::vector<std::uint64_t> columns;
    long lines;  // 500 page rows, then what is kept of the 100 past them
  };
  // The selection counts page columns, not source columns: with map 2, page column 0 is c and 4
  // does not exist, which leaves the 33 rows with z. An inserted column alone has no data past the
  // window, so only the 500 page rows remain.
  const Case cases[] = {
      {"b_deleted_one_inserted", Map{0, std::nullopt, 2}, {}, 500 + 33},
      {"only_b", Map{1}, {}, 500 + 33},
      {"no_map_b_selected", std::nullopt, {1}, 500 + 33},
      {"only_the_inserted_column_selected", Map{0, std::nullopt, 2}, {1}, 500},
      {"selection_past_the_page_width", Map{2}, {0, 4}, 500 + 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t width = c.map ? c.map->size() : 3;
    MultiSheetData page = sheet("Data", Rows(kPreviewWindow, std::vector<std::string>(width, "p")));
    page.sourceColumns = c.map;
    auto req = make_sheets_request({page}, dir.file("out.csv"), "csv",
                                   {false, true, false, true, false, true});
    req.columnsToInclude = c.columns;
    req.sourcePath = dir.file("s.csv");
    RecordingEmitter app;
    ASSERT_TRUE(export_sheets_task(app, req));
    const std::string out = read_file(req.destinationPath);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.lines);
    const std::string n = std::to_string(c.lines);
    EXPECT_EQ(app.payloads().back(),
              R"({"current":)" + n + R"(,"total":)" + n + R"(,"percentage":100.0})");
  }
}

// Changes the source when the writer reports its first row: after the counting pass, before
// the rows past the window are read again.
class SourceChanger final : public Emitter {
 public:
  explicit SourceChanger(std::function<void()> change) : change_(std::move(change)) {}
  void emit(std::string_view, std::string) override {
    // std::exchange empties change_ before the call, so later events change nothing.
    if (change_) std::exchange(change_, nullptr)();
  }

 private:
  std::function<void()> change_;
};

// A change made to the source between the passes, and the cause the export fails with.
struct SourceChange {
  std::string_view name;
  std::function<void()> change;
  std::string_view cause;
};

TEST(PreviewWindow, SourceThatChangesBetweenThePassesFails) {
  TempDir dir;
  const std::string source = dir.file("s.csv");
  std::string csv;
  for (int i = 0; i < 1200; ++i) csv += std::to_string(i) + ",v\n";
  const SourceChange cases[] = {
      {"vanished", [&] { std::filesystem::remove(source); }, "No such file or directory"},
      {"cut_short", [&] { write_file(source, csv.substr(0, csv.size() / 2)); },
       "the file changed while it was exported"},
      {"rewritten_as_long",
       [&] {
         std::string other = csv;
         // The byte before the last line break changes, so the length stays the same and cannot
         // give the change away.
         other[other.size() - 2] = 'w';
         write_file(source, other);
         // Two seconds more make the time differ even where the file system keeps it coarsely.
         std::filesystem::last_write_time(
             source, std::filesystem::last_write_time(source) + std::chrono::seconds(2));
       },
       "the file changed while it was exported"},
  };
  for (const SourceChange& c : cases) {
    SCOPED_TRACE(c.name);
    Rows page;
    for (int i = 0; i < 500; ++i) page.push_back({std::to_string(i), "v"});
    for (std::string_view format : {"csv", "json", "xlsx"}) {
      // The last run removed or changed the source, so it is written anew before each export.
      write_file(source, csv);
      auto req = make_sheets_request({sheet("Data", page)}, dir.file("out." + std::string(format)),
                                     std::string(format), {false, true, false, true, false, true});
      req.sourcePath = source;
      // SourceChanger gets a copy of the function, which stays usable for the next format.
      SourceChanger app(c.change);
      auto st = export_sheets_task(app, req);
      ASSERT_FALSE(st) << format;
      EXPECT_EQ(st.error(), "Failed to read the rows past the preview from " + source + ": " +
                                std::string(c.cause));
    }
  }
}

TEST(PreviewWindow, WorkbookThatChangesBetweenThePassesFails) {
  TempDir dir;
  const std::string book = dir.file("s.xlsx");
  Rows source;
  for (int i = 0; i < 700; ++i) source.push_back({"r" + std::to_string(i), "v"});
  const Rows page(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(kPreviewWindow));
  // 600 rows still reach past the window of 500, so the failure has to come from noticing the
  // change and not from finding no rows.
  const SourceChange cases[] = {
      {"vanished", [&] { std::filesystem::remove(book); }, "No such file or directory"},
      {"rewritten_shorter",
       [&] { ASSERT_TRUE(export_excel(Rows(source.begin(), source.begin() + 600), book)); },
       "the file changed while it was exported"},
  };
  for (const SourceChange& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(export_excel(source, book));
    auto req = make_sheets_request({sheet("Sheet1", page)}, dir.file("out.csv"), "csv",
                                   {false, true, false, true, false, true});
    req.sourcePath = book;
    SourceChanger app(c.change);
    auto st = export_sheets_task(app, req);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "Failed to read the rows past the preview from " + book + ": " +
                              std::string(c.cause));
  }
}

}  // namespace
}  // namespace ll::exports
