/*
 * Runs stream_source_rows() on real temporary files and checks the typed cells, sheet names, row
 * order and error texts that reach its consumer. stream() is the common path: it copies each row
 * as it arrives, can stop the stream after a given count, and returns everything for comparison.
 * Delimited files are written byte for byte, while workbooks are built as packages from small
 * sheet XML fragments. Rows delivered before a failure stay in the result, so tests can check how
 * far a stream got.
 */
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/xlsx/package_builder.hpp"
#include "sources/sources.hpp"

namespace ll::sources {
namespace {

using cells::JsonCell;
using cells::JsonRow;
using testing_xlsx::TempFile;

// Builds a text cell that owns its string, for writing expected rows.
JsonCell s(std::string_view v) { return JsonCell{std::string(v)}; }
// Comparing cells also compares which type they hold, so an expected 7 must be unsigned here; a
// signed or floating 7 would not be equal.
JsonCell u(std::uint64_t v) { return JsonCell{v}; }
const JsonCell kNull = std::monostate{};

struct Streamed {
  std::vector<std::string> sheets;  // the sheet name given with each row
  std::vector<JsonRow> rows;
  std::string error;  // empty on success
};

// The row that reaches stop_after is stored before the consumer fails, so a stop after 2 leaves
// exactly 2 rows. With the default SIZE_MAX the consumer never fails.
Streamed stream(const std::string& path, bool text_cells = false,
                std::size_t stop_after = SIZE_MAX) {
  Streamed out;
  auto consume = [&](std::string_view sheet, std::span<const JsonCell> cells) -> Status {
    out.sheets.emplace_back(sheet);
    // The cells are copied out of the span, because they are compared only after the stream has
    // ended.
    out.rows.emplace_back(cells.begin(), cells.end());
    if (out.rows.size() == stop_after) return fail("consumer stopped");
    return {};
  };
  Status st = stream_source_rows(path, consume, text_cells);
  if (!st) out.error = st.error();
  return out;
}

// A file with the given ending in a fresh temporary folder.
struct TempSource {
  TempFile file;
  explicit TempSource(std::string_view ending, std::string_view bytes) : file(ending) {
    testing_xlsx::write_file(file.path(), bytes);
  }
  const std::string& path() const { return file.path(); }
};

struct DelimitedCase {
  std::string_view name;
  std::string_view ending;
  std::string_view bytes;
  bool text_cells;
  std::vector<JsonRow> rows;
  std::string_view error;  // exact text, or empty
};

// With text_cells off, numbers become unsigned, signed or floating cells: 007 gives 7, -12 a
// signed value and 1e3 gives 1000.0. The word nan and an empty field stay text. With text_cells
// on, each field keeps its exact characters, so leading zeros and plus signs survive.
const DelimitedCase kDelimitedCases[] = {
    {"csv_upper_is_comma", ".CSV", "a,b\t1\n", false, {{s("a"), s("b\t1")}}, ""},
    {"txt_upper_is_tab", ".TXT", "a,b\t1\n", false, {{s("a,b"), u(1)}}, ""},
    {"tsv_is_tab", ".tsv", "a,b\t1\n", false, {{s("a,b"), u(1)}}, ""},
    {"typed_fields",
     ".csv",
     "007,-12,+5,1.50,1e3,nan,,x\n",
     false,
     {{u(7), JsonCell{std::int64_t{-12}}, u(5), JsonCell{1.5}, JsonCell{1000.0}, s("nan"), s(""),
       s("x")}},
     ""},
    {"text_cells_keep_fields",
     ".csv",
     "007,-12,+5,1.50,1e3,nan,,x\n",
     true,
     {{s("007"), s("-12"), s("+5"), s("1.50"), s("1e3"), s("nan"), s(""), s("x")}},
     ""},
    {"bom_and_blank_lines",
     ".csv",
     "\xEF\xBB\xBFid,v\r\n\r\n1,\"a,\"\"b\"\"\nc\"\r\n\n",
     false,
     {{s("id"), s("v")}, {u(1), s("a,\"b\"\nc")}},
     ""},
    {"ragged_third_record",
     ".csv",
     "a,b\nc,d\ne,f,g\n",
     false,
     {{s("a"), s("b")}, {s("c"), s("d")}},
     "CSV error: record 3 (line: 3, byte: 8): found record with 3 fields, but the previous record "
     "has 2 fields"},
    {"invalid_utf8",
     ".csv",
     "a\n\xC3(\n",
     false,
     {{s("a")}},
     "CSV parse error: record 2 (line 2, field: 1, byte: 2): invalid utf-8: invalid UTF-8 in field "
     "1 near byte index 0"},
    {"empty_file", ".csv", "", false, {}, ""},
};

class StreamDelimitedTest : public testing::TestWithParam<DelimitedCase> {};

TEST_P(StreamDelimitedTest, Streams) {
  const DelimitedCase& c = GetParam();
  TempSource src(c.ending, c.bytes);
  Streamed got = stream(src.path(), c.text_cells);
  EXPECT_EQ(got.error, c.error);
  EXPECT_EQ(got.rows, c.rows);
  // A delimited file has no sheets of its own, so each of its rows comes under this fixed name.
  for (const auto& sheet : got.sheets) EXPECT_EQ(sheet, "Data");
}

INSTANTIATE_TEST_SUITE_P(Sources, StreamDelimitedTest, testing::ValuesIn(kDelimitedCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(StreamSourceRows, UnsupportedEndingsOpenNothing) {
  // None of these exist: the answer must come before any attempt to open them.
  for (std::string path :
       {"/no/such/dir/a.xlsm", "/no/such/dir/a.ods", "/no/such/dir/noext", "a.c", ""}) {
    Streamed got = stream(path);
    EXPECT_EQ(got.error, "Unsupported source file: " + path);
    EXPECT_TRUE(got.rows.empty());
  }
}

// The two readers word the same failure differently: the workbook path puts "I/O error: " in front
// of the system text.
TEST(StreamSourceRows, MissingFilesGiveTheSystemText) {
  EXPECT_EQ(stream("/no/such/dir/a.csv").error, "No such file or directory");
  EXPECT_EQ(stream("/no/such/dir/a.xlsx").error, "I/O error: No such file or directory");
}

TEST(StreamSourceRows, ConsumerErrorStopsTheStream) {
  TempSource src(".csv", "1\n2\n3\n");
  Streamed got = stream(src.path(), false, 2);
  EXPECT_EQ(got.error, "consumer stopped");
  EXPECT_EQ(got.rows.size(), 2u);
}

// Files of several megabytes are read ahead in batches on a second thread: rows must still
// arrive complete and in order, and a failure late in the file must come after every row
// before it.
TEST(StreamSourceRows, LargeFilesStreamInOrderUpToTheirEnd) {
  constexpr std::size_t kRows = 60000;
  std::string bytes;
  for (std::size_t r = 0; r < kRows; ++r) {
    bytes += std::to_string(r) + ",\"note " + std::to_string(r) +
             ", \"\"quoted\"\"\",Z\xC3\xBCrich,2.5\n";
    // The long record follows row 20000 and so lands at index 20001. It brings the total to kRows
    // + 1 = 60001 good rows, which makes an appended faulty record number 60002.
    if (r == 20000)
      bytes += "0,\"" + std::string(std::size_t{3} << 20, 'x') + "\",x,0\n";  // larger than a batch
  }
  const std::string ragged = bytes + "1,2\n";
  // Unquoted, the second field is a, a quote, then the bad byte, so the error names byte index 2
  // although the raw text has more quotes before it.
  const std::string bad_text = bytes + "1,\"a\"\"\xC3(\",x,0\n";

  // The cases point to the shared texts instead of copying several megabytes each. The error is an
  // owned string because its offset is computed: the faulty record starts where the good bytes
  // end, at bytes.size().
  struct Case {
    std::string_view name;
    const std::string* file;
    std::size_t stop_after;
    std::size_t rows;
    std::string error;
  };
  const Case cases[] = {
      {"whole", &bytes, SIZE_MAX, kRows + 1, ""},
      {"consumer_stops", &bytes, 30000, 30000, "consumer stopped"},
      {"ragged_last", &ragged, SIZE_MAX, kRows + 1,
       "CSV error: record 60002 (line: 60002, byte: " + std::to_string(bytes.size()) +
           "): found record with 2 fields, but the previous record has 4 fields"},
      {"invalid_utf8_last", &bad_text, SIZE_MAX, kRows + 1,
       "CSV parse error: record 60002 (line 60002, field: 2, byte: " +
           std::to_string(bytes.size()) +
           "): invalid utf-8: invalid UTF-8 in field 2 near byte index 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempSource src(".csv", *c.file);
    Streamed got = stream(src.path(), false, c.stop_after);
    EXPECT_EQ(got.error, c.error);
    // The count must hold before the loop, which takes its end from the rows received.
    ASSERT_EQ(got.rows.size(), c.rows);
    // id is the number written in the row and r its position. They agree up to 20000; the long
    // record at 20001 is skipped without advancing id, so position 20002 must hold row 20001.
    for (std::size_t r = 0, id = 0; r < got.rows.size(); ++r) {
      if (r == 20001) {
        ASSERT_EQ(std::get<std::string>(got.rows[r][1]).size(), std::size_t{3} << 20);
        continue;
      }
      const JsonRow want = {u(id), s("note " + std::to_string(id) + ", \"quoted\""),
                            s("Z\xC3\xBCrich"), JsonCell{2.5}};
      ASSERT_EQ(got.rows[r], want) << "row " << r;
      ++id;
    }
  }
}

// Builds one cell element, leaving out the type attribute when none is given, which makes it a
// number. The value is inserted unescaped, so it must already be valid XML text. Type s makes it
// an index into the shared strings, b a boolean and e an error.
std::string cell(std::string_view ref, std::string_view value, std::string_view type = "") {
  std::string out = "<c r=\"" + std::string(ref) + "\"";
  if (!type.empty()) out += " t=\"" + std::string(type) + "\"";
  return out + "><v>" + std::string(value) + "</v></c>";
}

// Three sheets: "First" with a used range of C3:E4, "Empty", and "Third" with one cell.
testing_xlsx::WorkbookSpec three_sheets() {
  // C4 is left out on purpose, to make a gap inside the used range. E4 points to the shared string
  // 007, which looks like a number but is stored as text.
  testing_xlsx::WorkbookSpec spec;
  spec.shared_strings = testing_xlsx::sst_xml("<si><t>alpha</t></si><si><t>007</t></si>");
  spec.sheets = {
      {"First", testing_xlsx::sheet_xml("<row r=\"3\">" + cell("C3", "0", "s") + cell("D3", "5") +
                                        cell("E3", "1", "b") + "</row><row r=\"4\">" +
                                        cell("D4", "0.1") + cell("E4", "1", "s") + "</row>")},
      {"Empty", testing_xlsx::sheet_xml("")},
      {"Third", testing_xlsx::sheet_xml("<row r=\"1\">" + cell("A1", "#DIV/0!", "e") + "</row>")},
  };
  return spec;
}

TEST(StreamSourceRows, WorkbookSheetsInOrderAsRectangles) {
  TempFile file(".XLSX");
  ASSERT_TRUE(
      testing_xlsx::write_package(file.path(), testing_xlsx::workbook_parts(three_sheets())));

  Streamed typed = stream(file.path());
  ASSERT_EQ(typed.error, "");
  // The sheet named Empty yields no rows, so it does not appear here at all.
  EXPECT_EQ(typed.sheets, (std::vector<std::string>{"First", "First", "Third"}));
  ASSERT_EQ(typed.rows.size(), 3u);
  // Rows start at column C, where the used range starts, not at A. A workbook number arrives as
  // floating point, 5.0, where the same 5 in a CSV file would be unsigned.
  EXPECT_EQ(typed.rows[0], (JsonRow{s("alpha"), JsonCell{5.0}, JsonCell{true}}));
  // The missing C4 becomes a null cell, which keeps the row three cells wide, and the shared
  // string 007 stays text even with typed cells.
  EXPECT_EQ(typed.rows[1], (JsonRow{kNull, JsonCell{0.1}, s("007")}));
  EXPECT_EQ(typed.rows[2], (JsonRow{s("#DIV/0!")}));

  Streamed text = stream(file.path(), true);
  ASSERT_EQ(text.error, "");
  ASSERT_EQ(text.rows.size(), 3u);
  EXPECT_EQ(text.rows[0], (JsonRow{s("alpha"), s("5"), s("true")}));
  // As text the gap turns into an empty string instead of null.
  EXPECT_EQ(text.rows[1], (JsonRow{s(""), s("0.1"), s("007")}));
}

TEST(StreamSourceRows, UnreadableSheetEndsTheStreamNamingIt) {
  testing_xlsx::WorkbookSpec spec = three_sheets();
  // The sheet has one complete row before the XML breaks off. That row is not delivered either:
  // the two rows expected below both come from the first sheet.
  spec.sheets[1] = {"Broken",
                    testing_xlsx::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row")};
  TempFile file(".xlsx");
  ASSERT_TRUE(testing_xlsx::write_package(file.path(), testing_xlsx::workbook_parts(spec)));

  Streamed got = stream(file.path());
  EXPECT_EQ(got.rows.size(), 2u);  // the first sheet's rows, nothing of the third
  EXPECT_TRUE(got.error.starts_with("Cannot read sheet \"Broken\": ")) << got.error;
}

// A chart sheet holds no cells: it gives no rows and is no error.
TEST(StreamSourceRows, ChartSheetsAreNoError) {
  auto parts = testing_xlsx::workbook_parts(three_sheets());
  for (auto& part : parts) {
    if (part.name != "xl/_rels/workbook.xml.rels") continue;
    // Starts at the end of the relationship type and runs through the target, so it matches the
    // second sheet only. Replacing it changes the type to a chart sheet and leaves the target as
    // it was.
    const std::string from = "/worksheet\" Target=\"worksheets/sheet2.xml\"";
    auto at = part.content.find(from);
    // replace() at npos would throw, so a text that is not found has to end the test here.
    ASSERT_NE(at, std::string::npos);
    part.content.replace(at, from.size(), "/chartsheet\" Target=\"worksheets/sheet2.xml\"");
  }
  TempFile file(".xlsx");
  ASSERT_TRUE(testing_xlsx::write_package(file.path(), parts));
  Streamed got = stream(file.path());
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.sheets, (std::vector<std::string>{"First", "First", "Third"}));
}

// The consumer's text must not gain a "Cannot read sheet" prefix, which is kept for faults in the
// sheet itself. The stop also prevents the second row and the third sheet from arriving.
TEST(StreamSourceRows, ConsumerErrorInAWorkbookComesBackUnchanged) {
  TempFile file(".xlsx");
  ASSERT_TRUE(
      testing_xlsx::write_package(file.path(), testing_xlsx::workbook_parts(three_sheets())));
  Streamed got = stream(file.path(), false, 1);
  EXPECT_EQ(got.error, "consumer stopped");
  EXPECT_EQ(got.rows.size(), 1u);
}

// The ending alone picks the workbook reader; the content is valid CSV, yet it is opened as a zip
// archive and fails as one.
TEST(StreamSourceRows, FileThatIsNoZipIsAZipError) {
  TempSource src(".xls", "id,name\n1,x\n");
  Streamed got = stream(src.path());
  EXPECT_TRUE(got.error.starts_with("Zip error: ")) << got.error;
  EXPECT_TRUE(got.rows.empty());
}

}  // namespace
}  // namespace ll::sources
