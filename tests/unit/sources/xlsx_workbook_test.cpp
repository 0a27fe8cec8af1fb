// The workbook reader on small packages built here: cell types, layout of the used range,
// the row pass, and hostile or broken packages.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "fixtures/xlsx/package_builder.hpp"
#include "sources/xlsx/styles.hpp"
#include "sources/xlsx/workbook.hpp"
#include "sources/xlsx/zip_package.hpp"

namespace ll::sources::xlsx {
namespace {

using cells::CellValue;
using testing_xlsx::Part;
using testing_xlsx::sheet_xml;
using testing_xlsx::sst_xml;
using testing_xlsx::TempFile;
using testing_xlsx::WorkbookSpec;

// The rows and xfs run in parallel: xfs[r][c] is the style index of rows[r][c], and both are
// counted from the corner of the range.
struct Grid {
  Range range;
  std::vector<std::vector<CellValue>> rows;
  std::vector<std::vector<std::uint32_t>> xfs;
};

// Runs the two passes in the order the reader needs: used_range first, then read_rows with the
// range it returned. An error from either pass is handed back unchanged, so tests can compare its
// text.
std::expected<Grid, std::string> read_grid(
    Workbook& book, std::size_t sheet,
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
  auto range = book.used_range(sheet);
  if (!range) return std::unexpected(range.error());
  Grid grid{*range, {}, {}};
  Status st = book.read_rows(sheet, *range, limit,
                             [&](std::span<const CellValue> c, std::span<const std::uint32_t> x) {
                               // Holds for blank rows too: the callback gets a full-width row each
                               // time.
                               EXPECT_EQ(c.size(), range->cols());
                               grid.rows.emplace_back(c.begin(), c.end());
                               grid.xfs.emplace_back(x.begin(), x.end());
                               return Status{};
                             });
  if (!st) return std::unexpected(st.error());
  return grid;
}

// Builds the package from the spec and opens it. The caller owns the temporary file and keeps it
// in scope while it reads sheets from the returned workbook.
std::expected<Workbook, std::string> open_spec(const TempFile& file, const WorkbookSpec& spec) {
  EXPECT_TRUE(testing_xlsx::write_package(file.path(), testing_xlsx::workbook_parts(spec)));
  return Workbook::open(file.path());
}

// Shortcut for tests that need one sheet. Any sheets in the passed spec are replaced, while its
// styles and shared strings are kept. Failures to open get the prefix "open: ", which tells them
// from failures while reading.
std::expected<Grid, std::string> grid_of(std::string_view sheet_data, WorkbookSpec spec = {}) {
  TempFile file;
  spec.sheets = {{"S", sheet_xml(sheet_data)}};
  auto book = open_spec(file, spec);
  if (!book) return std::unexpected("open: " + book.error());
  return read_grid(*book, 0);
}

// A part given under this name in WorkbookSpec::extra takes the place of the generated
// relationships, which is how the tests below point sheets at other targets or types.
const std::string kRels = "xl/_rels/workbook.xml.rels";

std::string rels_with(std::string_view relationships) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         std::string(relationships) + "</Relationships>";
}

const CellValue kE = cells::Empty{};
CellValue num(double v) { return v; }
CellValue text(std::string s) { return s; }

// xf 1: built-in date id 14; xf 2: custom date code; xf 3: id 14 redefined as a number.
const std::string kStyles =
    std::string("<styleSheet xmlns=\"") + testing_xlsx::kMainNs +
    "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0.00\"/></numFmts>"
    "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"165\"/></cellXfs></styleSheet>";

// The cases refer to these entries by position, 0 to 3, and use 4 as the first index out of range.
// Adding an entry would turn that case into a valid lookup.
const std::string kSharedStrings = sst_xml(
    "<si><t>plain</t></si>"
    "<si><r><t>rich </t></r><r><rPr><b/></rPr><t>runs</t></r><rPh sb=\"0\" "
    "eb=\"1\"><t>PHONETIC</t></rPh>"
    "<phoneticPr fontId=\"1\"/></si>"
    "<si><t xml:space=\"preserve\">  kept  </t></si>"
    "<si><t>_x005F_x000D_ literal</t></si>");

struct ValueCase {
  std::string_view name, cell;  // a <c> element for A1
  CellValue value;
};
// Three outcomes recur. A cell with no usable value, or with a bad shared string index, is Empty.
// A value that does not fit its type is kept as text, so "12abc" does not become 12. A number
// becomes a date serial only through its style, where a custom code overrides the built-in id.
const ValueCase kValueCases[] = {
    {"number", "<c r=\"A1\"><v>5</v></c>", num(5)},
    {"number_plus_and_blanks", "<c r=\"A1\"><v> +2.5 </v></c>", num(2.5)},
    {"number_exponent", "<c r=\"A1\" t=\"n\"><v>1.5E-7</v></c>", num(1.5e-7)},
    {"number_empty_cached_value", "<c r=\"A1\"><f>B1</f><v></v></c>", kE},
    {"number_no_value", "<c r=\"A1\" s=\"1\"/>", kE},
    {"number_unparsable", "<c r=\"A1\"><v>12abc</v></c>", text("12abc")},
    {"formula_cached_value", "<c r=\"A1\"><f>1+1</f><v>2</v></c>", num(2)},
    {"builtin_date", "<c r=\"A1\" s=\"1\"><v>45292.5</v></c>", cells::DateTimeSerial{45292.5}},
    {"custom_date", "<c r=\"A1\" s=\"2\"><v>45292</v></c>", cells::DateTimeSerial{45292}},
    {"redefined_builtin_not_date", "<c r=\"A1\" s=\"3\"><v>45292</v></c>", num(45292)},
    {"style_index_out_of_range", "<c r=\"A1\" s=\"999\"><v>7</v></c>", num(7)},
    {"shared_plain", "<c r=\"A1\" t=\"s\"><v>0</v></c>", text("plain")},
    {"shared_rich_without_phonetic", "<c r=\"A1\" t=\"s\"><v>1</v></c>", text("rich runs")},
    {"shared_whitespace_kept", "<c r=\"A1\" t=\"s\"><v>2</v></c>", text("  kept  ")},
    {"shared_escape", "<c r=\"A1\" t=\"s\"><v>3</v></c>", text("_x000D_ literal")},
    {"shared_index_out_of_range", "<c r=\"A1\" t=\"s\"><v>4</v></c>", kE},
    {"shared_index_not_a_number", "<c r=\"A1\" t=\"s\"><v>x</v></c>", kE},
    {"inline_runs",
     "<c r=\"A1\" "
     "t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r><rPh><t>P</t></rPh></is></c>",
     text("inline")},
    {"inline_empty_text", "<c r=\"A1\" t=\"inlineStr\"><is><t></t></is></c>", text("")},
    {"inline_from_value", "<c r=\"A1\" t=\"inlineStr\"><v>v</v></c>", text("v")},
    {"formula_string", "<c r=\"A1\" t=\"str\"><f>A2</f><v>a_x000D_b</v></c>", text("a\rb")},
    {"bool_one", "<c r=\"A1\" t=\"b\"><v>1</v></c>", true},
    {"bool_false_word", "<c r=\"A1\" t=\"b\"><v>false</v></c>", false},
    {"bool_other", "<c r=\"A1\" t=\"b\"><v>yes</v></c>", text("yes")},
    {"error_known", "<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>", cells::ErrorValue::Div0},
    {"error_na", "<c r=\"A1\" t=\"e\"><f>NA()</f><v>#N/A</v></c>", cells::ErrorValue::NA},
    {"error_unknown", "<c r=\"A1\" t=\"e\"><v>#SPILL!</v></c>", text("#SPILL!")},
    {"iso_date", "<c r=\"A1\" t=\"d\"><v>2024-01-01T12:00:00</v></c>",
     cells::IsoDateTimeText{"2024-01-01T12:00:00"}},
};
class CellValueTest : public testing::TestWithParam<ValueCase> {};
TEST_P(CellValueTest, Decodes) {
  const ValueCase& c = GetParam();
  WorkbookSpec spec;
  spec.styles = kStyles;
  spec.shared_strings = kSharedStrings;
  // A2 always holds a value, so an Empty A1 shows as a range that starts in row 2.
  auto grid = grid_of(
      "<row r=\"1\">" + std::string(c.cell) + "</row><row r=\"2\"><c r=\"A2\"><v>0</v></c></row>",
      spec);
  ASSERT_TRUE(grid) << grid.error();
  // With A1 empty, the used range shrinks to A2 alone, so its first row is 1 in zero-based terms.
  // There is no cell to compare in that case.
  if (std::holds_alternative<cells::Empty>(c.value)) {
    EXPECT_EQ(grid->range.first_row, 1u);
  } else {
    // This has to be fatal: if A1 were wrongly dropped, rows[0] would be the row of A2 and the
    // comparison below would look at the wrong cell.
    ASSERT_EQ(grid->range.first_row, 0u);
    EXPECT_EQ(grid->rows[0][0], c.value);
  }
}
INSTANTIATE_TEST_SUITE_P(Xlsx, CellValueTest, testing::ValuesIn(kValueCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Cached values far below the normal range (some programs store them) are numbers: the
// double that Python's float() makes of the same text, to the bit and with its sign.
TEST(XlsxNumbers, TinyValuesReadAsTheNearestDouble) {
  // The smallest double above zero is about 4.94e-324. The second text lies just below half of it
  // and rounds to zero; the fifth lies just above half and rounds up to it. The last two, and the
  // small negative ones, check underflow and the sign of zero.
  const std::vector<std::string> texts = {
      "6.2543358287618660416e-332",
      "2.47032822920620215371e-324",
      "1.06146916098705312225e-324",
      "-1.92994392906736931319e-325",
      "2.4703282292062328e-324",  // just above half the smallest subnormal
      "1e-310",
      "-4.9406564584124654e-324",
      "1e-400",
      "-0e-999"};
  std::string data, args;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The rows carry no numbers, so text i lands in grid row i, which the comparison loop depends
    // on.
    data += "<row><c><v>" + texts[i] + "</v></c></row>";
    // The texts go to the shell without quotes, which works because they hold only digits, signs,
    // points and the letter e.
    args += " " + texts[i];
  }
  TempFile script(".py");
  {
    // The inner block closes the stream, and so writes the script out, before python3 is started
    // on it.
    std::ofstream out(script.path());
    out << "import struct, sys\nprint(' '.join(struct.pack('<d', float(t)).hex() for t in "
           "sys.argv[1:]))\n";
  }
  std::FILE* p = ::popen(("/usr/bin/python3 " + script.path() + args).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string bits;
  // The character is held in an int, so that EOF stays distinct from every byte value.
  for (int ch; (ch = std::fgetc(p)) != EOF;) bits += static_cast<char>(ch);
  // A shell that cannot find python3 still lets popen succeed; the failure shows only in the exit
  // status returned here.
  ASSERT_EQ(::pclose(p), 0) << "python3 could not run";
  std::istringstream words(bits);

  auto grid = grid_of(data);
  ASSERT_TRUE(grid) << grid.error();
  ASSERT_EQ(grid->rows.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string want;
    words >> want;
    // Yields null when the reader kept the text instead of making a number, which is the failure
    // this test looks for.
    const double* got = std::get_if<double>(&grid->rows[i][0]);
    ASSERT_NE(got, nullptr) << texts[i] << " was not read as a number";
    unsigned char bytes[8];
    // The bytes are compared and not the doubles, because -0.0 == 0.0 is true and would hide a
    // lost sign.
    std::memcpy(bytes, got, 8);
    std::string hex;
    for (const unsigned char b : bytes)
      hex += fmt::format("{:02x}", b);  // little-endian, as struct '<d'
    EXPECT_EQ(hex, want) << texts[i] << " read as " << *got;
  }
}

// A row without a number follows the row before it, and a cell without a reference follows the
// cell before it. After C2 the next cell is therefore D2, and the columns skipped in front of C2
// come out as Empty.
TEST(XlsxLayout, CellsAndRowsWithoutReferences) {
  auto grid = grid_of(
      "<row><c><v>1</v></c><c><v>2</v></c></row>"
      "<row><c r=\"C2\"><v>3</v></c><c><v>4</v></c></row>");
  ASSERT_TRUE(grid) << grid.error();
  EXPECT_EQ(grid->rows, (std::vector<std::vector<CellValue>>{{num(1), num(2), kE, kE},
                                                             {kE, kE, num(3), num(4)}}));
}

TEST(XlsxLayout, RangeStartsAtFirstValueAndIgnoresStyledEmptyRecords) {
  // <dimension> lies; styled empty records around the values do not widen the range.
  auto grid = grid_of(
      "<row r=\"1\"><c r=\"A1\" s=\"1\"/></row>"
      "<row r=\"3\"><c r=\"B3\" s=\"2\"/><c r=\"C3\" s=\"1\"><v>1</v></c><c r=\"D3\" "
      "s=\"2\"/></row>"
      "<row r=\"5\"><c r=\"D5\"><v>2</v></c></row>"
      "<row r=\"9\"><c r=\"F9\" s=\"1\"/></row>");
  ASSERT_TRUE(grid) << grid.error();
  // C3 is the first value and D5 the last, so the range starts at row 2 and column 2 in zero-based
  // terms and covers 3 rows by 2 columns.
  EXPECT_EQ(grid->range.first_row, 2u);
  EXPECT_EQ(grid->range.first_col, 2u);
  EXPECT_EQ(grid->range.rows(), 3u);
  EXPECT_EQ(grid->range.cols(), 2u);
  EXPECT_EQ(grid->rows,
            (std::vector<std::vector<CellValue>>{{num(1), kE}, {kE, kE}, {kE, num(2)}}));
  // A record without s uses xf 0; a position without a record has none.
  EXPECT_EQ(grid->xfs, (std::vector<std::vector<std::uint32_t>>{
                           {1, 2}, {kNoRecord, kNoRecord}, {kNoRecord, 0}}));
}

// The later record replaces both the value and the style index of the earlier one, so the two can
// never come from different records.
TEST(XlsxLayout, DuplicateReferenceLastWins) {
  auto grid =
      grid_of("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\" s=\"4\"><v>2</v></c></row>");
  ASSERT_TRUE(grid) << grid.error();
  EXPECT_EQ(grid->rows, (std::vector<std::vector<CellValue>>{{num(2)}}));
  EXPECT_EQ(grid->xfs[0][0], 4u);
}

// Row 1 appears twice. The second record overwrites B1, turning 9 into 10, but leaves A1 from the
// first one alone. Row 2 is not stored at all and is still delivered, as a blank row.
TEST(XlsxLayout, RowsOutOfOrderAreSorted) {
  const std::string data =
      "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>9</v></c></row>"
      "<row r=\"1\"><c r=\"B1\"><v>10</v></c></row>";
  auto grid = grid_of(data);
  ASSERT_TRUE(grid) << grid.error();
  EXPECT_EQ(grid->rows,
            (std::vector<std::vector<CellValue>>{{num(1), num(10)}, {kE, kE}, {num(3), kE}}));
}

// The second data set stores its rows backwards. The limit must then keep the two topmost rows of
// the sheet, 1 and 2, and not the first two found in the file, 3 and 2.
TEST(XlsxLayout, LimitStopsTheRowPass) {
  for (const std::string& data : {
           std::string("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c "
                       "r=\"A2\"><v>2</v></c></row>"
                       "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"),
           std::string("<row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row r=\"2\"><c "
                       "r=\"A2\"><v>2</v></c></row>"
                       "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"),
       }) {
    TempFile file;
    auto book = open_spec(file, WorkbookSpec{{{"S", sheet_xml(data)}}, "", "", "", {}});
    ASSERT_TRUE(book) << book.error();
    auto grid = read_grid(*book, 0, 2);
    ASSERT_TRUE(grid) << grid.error();
    // The limit applies to the row pass only; the range still reports all three rows.
    EXPECT_EQ(grid->range.rows(), 3u);
    EXPECT_EQ(grid->rows, (std::vector<std::vector<CellValue>>{{num(1)}, {num(2)}})) << data;
  }
}

TEST(XlsxLayout, FarCornersAreStreamedNotHeld) {
  TempFile file;
  auto book = open_spec(
      file,
      WorkbookSpec{{{"S", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                    "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>")}},
                   "",
                   "",
                   "",
                   {}});
  ASSERT_TRUE(book) << book.error();
  // The range covers 1048576 * 16384 positions, about 17 billion. Asking for two rows keeps this
  // test small, and the reader has to manage without laying out the whole grid.
  auto grid = read_grid(*book, 0, 2);
  ASSERT_TRUE(grid) << grid.error();
  EXPECT_EQ(grid->range.rows(), 1048576u);
  EXPECT_EQ(grid->range.cols(), 16384u);
  ASSERT_EQ(grid->rows.size(), 2u);
  EXPECT_EQ(grid->rows[0][0], num(1));
  // The second row holds no record but still arrives at full width, filled with Empty.
  EXPECT_EQ(grid->rows[1][0], kE);
}

TEST(XlsxLayout, LargeSheetReadWholeAndStoppedEarly) {
  // Large enough to be inflated ahead of the parser; stopping must end that cleanly.
  std::string data;
  std::uint32_t seed = 7;
  for (int r = 1; r <= 60000; ++r) {
    data += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 3; ++c) {
      // The arithmetic wraps modulo 2^32, which is well defined for unsigned values. The scattered
      // digits compress badly, which keeps the package large enough for the size check below.
      seed = seed * 1103515245u + 12345u;
      data += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) +
              "\"><v>" + std::to_string(seed) + "</v></c>";
    }
    data += "</row>";
  }
  TempFile file;
  auto book = open_spec(file, WorkbookSpec{{{"S", sheet_xml(data)}}, "", "", "", {}});
  ASSERT_TRUE(book) << book.error();
  auto whole = read_grid(*book, 0);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->rows.size(), 60000u);
  EXPECT_TRUE(std::holds_alternative<double>(whole->rows[59999][2]));
  // Checks the size of the compressed file, so the test fails visibly if the data ever becomes too
  // small to serve its purpose.
  EXPECT_GT(std::filesystem::file_size(file.path()), 4 * kChunkBytes);
  for (const std::uint64_t limit : {1u, 10u, 5000u}) {
    auto part = read_grid(*book, 0, limit);
    ASSERT_TRUE(part) << part.error();
    ASSERT_EQ(part->rows.size(), limit);
    // The last row before the stop is compared with the same row of the complete read, to show
    // that stopping early neither loses nor shifts a row.
    EXPECT_EQ(part->rows.back(), whole->rows[limit - 1]);
  }
}

TEST(XlsxLayout, SinkErrorStopsAndIsReturnedUnchanged) {
  TempFile file;
  auto book = open_spec(
      file, WorkbookSpec{{{"S", sheet_xml("<row><c><v>1</v></c></row><row><c><v>2</v></c></row>")}},
                         "",
                         "",
                         "",
                         {}});
  ASSERT_TRUE(book) << book.error();
  auto range = book->used_range(0);
  ASSERT_TRUE(range) << range.error();
  int calls = 0;
  Status st = book->read_rows(0, *range, 100, [&](auto, auto) -> Status {
    ++calls;
    return fail("consumer says no");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "consumer says no");
  // The sheet has two rows and the limit would allow both, so a single call proves that the error
  // ended the pass at once.
  EXPECT_EQ(calls, 1);
}

TEST(XlsxLayout, EmptySheetAndStrictPrefixedNamespace) {
  TempFile file;
  // Uses a prefix on the elements and even on the row's r attribute, and a dimension that claims
  // A1:Z99. Only the cell B2 may decide the range.
  const std::string strict =
      "<x:worksheet xmlns:x=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><x:dimension "
      "ref=\"A1:Z99\"/>"
      "<x:sheetData><x:row x:r=\"2\"><x:c r=\"B2\" "
      "t=\"inlineStr\"><x:is><x:t>strict</x:t></x:is></x:c></x:row>"
      "</x:sheetData></x:worksheet>";
  auto book = open_spec(
      file,
      WorkbookSpec{{{"Empty", sheet_xml("")}, {"Strict", strict}}, "", "", "date1904=\"1\"", {}});
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"Empty", "Strict"}));
  EXPECT_TRUE(book->date1904());
  auto empty = book->used_range(0);
  ASSERT_TRUE(empty) << empty.error();
  // A sheet without values is a success with an empty range, not an error, and rows() is 0 for it.
  EXPECT_TRUE(empty->empty);
  EXPECT_EQ(empty->rows(), 0u);
  auto grid = read_grid(*book, 1);
  ASSERT_TRUE(grid) << grid.error();
  // The single cell is B2, so the first column is 1 and the grid is one cell wide.
  EXPECT_EQ(grid->range.first_col, 1u);
  EXPECT_EQ(grid->rows, (std::vector<std::vector<CellValue>>{{text("strict")}}));
}

// Every relationship type and namespace here is the strict variant. The reader has to recognise
// those in the package, the workbook and the sheet alike.
TEST(XlsxLayout, StrictRelationshipTypes) {
  const std::string strict_rel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  const std::string main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  WorkbookSpec spec;
  spec.sheets = {{"S", "<worksheet xmlns=\"" + main +
                           "\"><sheetData><row><c t=\"s\" s=\"1\"><v>0</v></c>"
                           "<c s=\"1\"><v>45292</v></c></row></sheetData></worksheet>"}};
  // These parts replace the generated ones of the same name. The names strings.xml and looks.xml
  // are unusual on purpose: the reader can reach them only through the relationship type, not
  // through a familiar path.
  spec.extra = {
      {"_rels/.rels", rels_with("<Relationship Id=\"r1\" Type=\"" + strict_rel +
                                "/officeDocument\" Target=\"/xl/workbook.xml\"/>")},
      {kRels, rels_with("<Relationship Id=\"rId1\" Type=\"" + strict_rel +
                        "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                        "<Relationship Id=\"rId2\" Type=\"" +
                        strict_rel +
                        "/sharedStrings\" Target=\"strings.xml\"/>"
                        "<Relationship Id=\"rId3\" Type=\"" +
                        strict_rel + "/styles\" Target=\"looks.xml\"/>")},
      {"xl/workbook.xml",
       "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + strict_rel +
           "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/strings.xml", "<sst xmlns=\"" + main + "\"><si><t>strict text</t></si></sst>"},
      {"xl/looks.xml", "<styleSheet xmlns=\"" + main +
                           "\"><cellXfs><xf/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
  };
  TempFile file;
  auto book = open_spec(file, spec);
  ASSERT_TRUE(book) << book.error();
  auto grid = read_grid(*book, 0);
  ASSERT_TRUE(grid) << grid.error();
  // Both cells carry the date style, but only the numeric one becomes a date serial; the style
  // does not affect a shared string.
  EXPECT_EQ(
      grid->rows,
      (std::vector<std::vector<CellValue>>{{text("strict text"), cells::DateTimeSerial{45292}}}));
}

// Broken styles do not stop a workbook from opening, unlike broken shared strings, which change
// the values themselves.
TEST(XlsxLayout, MissingOrBrokenStylesStillGiveValues) {
  for (const std::string& styles :
       {std::string("<styleSheet><cellXfs><xf numFmtId=\"14\">"),  // cut short
        std::string("<!DOCTYPE x><styleSheet/>")}) {
    WorkbookSpec spec;
    spec.styles = styles;
    auto grid = grid_of("<row><c s=\"0\"><v>45292</v></c></row>", spec);
    ASSERT_TRUE(grid) << grid.error();
    // The first styles part did name date id 14 before it broke off. A plain number here shows
    // that a partly read style list is not used.
    EXPECT_EQ(grid->rows[0][0], num(45292));
  }
}

TEST(XlsxLayout, EntryNamesCompareCaseInsensitively) {
  WorkbookSpec spec;
  spec.sheets = {{"S", sheet_xml("<row><c><v>1</v></c></row>")}};
  std::vector<Part> parts = testing_xlsx::workbook_parts(spec);
  for (Part& p : parts) {
    // Only the package entry is renamed. The relationship still spells the path in lower case, so
    // the lookup has to ignore case.
    if (p.name == "xl/worksheets/sheet1.xml") p.name = "XL/Worksheets/Sheet1.XML";
  }
  TempFile file;
  ASSERT_TRUE(testing_xlsx::write_package(file.path(), parts));
  auto book = Workbook::open(file.path());
  ASSERT_TRUE(book) << book.error();
  auto grid = read_grid(*book, 0);
  ASSERT_TRUE(grid) << grid.error();
  EXPECT_EQ(grid->rows[0][0], num(1));
}

// ---- Packages that must fail cleanly ---------------------------------------------------

struct OpenFailCase {
  std::string_view name;
  std::vector<Part> extra;  // replaces or adds parts of a one-sheet workbook
  // The complete error text of Workbook::open, compared exactly.
  std::string_view error;
};
// Workbook and shared strings are read while opening, so these faults appear at once. Byte 13 is
// where </si> begins: 5 bytes of <sst>, 4 of <si>, 3 of <t> and the x. The bomb is 65 MiB of
// blanks, one above the limit, and compresses to a small file.
const OpenFailCase kOpenFailCases[] = {
    {"dtd_in_workbook",
     {{"xl/workbook.xml", "<!DOCTYPE workbook [<!ENTITY e \"x\">]><workbook/>"}},
     "Part xl/workbook.xml declares a DTD, which is not accepted"},
    {"entity_bomb_in_shared_strings",
     {{"xl/sharedStrings.xml",
       "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
       "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><sst><si><t>&b;</t></si></sst>"}},
     "Part xl/sharedStrings.xml declares a DTD, which is not accepted"},
    {"external_entity_in_shared_strings",
     {{"xl/sharedStrings.xml",
       "<!DOCTYPE sst SYSTEM \"file:///etc/passwd\"><sst><si><t>x</t></si></sst>"}},
     "Part xl/sharedStrings.xml declares a DTD, which is not accepted"},
    {"malformed_shared_strings",
     {{"xl/sharedStrings.xml", "<sst><si><t>x</si></sst>"}},
     "Part xl/sharedStrings.xml is not well-formed XML (byte 13: mismatched tag)"},
    {"workbook_bomb",
     {{"xl/workbook.xml", "<workbook>" + std::string(std::size_t{65} << 20, ' ') + "</workbook>"}},
     "Part xl/workbook.xml inflates to more than 64 MiB"},
    {"no_workbook_element",
     {{"xl/workbook.xml", "<notebook/>"}},
     "Not an Office Open XML workbook: xl/workbook.xml has no workbook element"},
};
class OpenFailTest : public testing::TestWithParam<OpenFailCase> {};
TEST_P(OpenFailTest, FailsWithText) {
  const OpenFailCase& c = GetParam();
  WorkbookSpec spec;
  spec.sheets = {{"S", sheet_xml("<row><c><v>1</v></c></row>")}};
  // Shared strings are always present in the base workbook, so cases that replace that part are
  // sure to have it read.
  spec.shared_strings = sst_xml("<si><t>x</t></si>");
  spec.extra = c.extra;
  TempFile file;
  auto book = open_spec(file, spec);
  ASSERT_FALSE(book);
  EXPECT_EQ(book.error(), c.error);
}
INSTANTIATE_TEST_SUITE_P(Xlsx, OpenFailTest, testing::ValuesIn(kOpenFailCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct SheetFailCase {
  std::string_view name;
  // The text of the whole part and not only its rows, so a case can replace the worksheet element
  // itself.
  std::string sheet;
  std::vector<Part> extra;
  std::string_view error;
};
// These workbooks open normally and fail only when the sheet is read. The byte offset in
// malformed_xml counts from the start of the part, so it moves when sheet_xml changes what it
// writes before the rows.
const SheetFailCase kSheetFailCases[] = {
    {"dtd_in_sheet",
     "<!DOCTYPE worksheet><worksheet><sheetData/></worksheet>",
     {},
     "Part xl/worksheets/sheet1.xml declares a DTD, which is not accepted"},
    {"column_past_xfd",
     sheet_xml("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"),
     {},
     "Cell reference \"XFE1\" is malformed or out of bounds in xl/worksheets/sheet1.xml"},
    {"row_past_limit",
     sheet_xml("<row r=\"1048577\"><c><v>1</v></c></row>"),
     {},
     "Row number 1048577 is out of bounds in xl/worksheets/sheet1.xml"},
    {"malformed_reference",
     sheet_xml("<row><c r=\"1A\"><v>1</v></c></row>"),
     {},
     "Cell reference \"1A\" is malformed or out of bounds in xl/worksheets/sheet1.xml"},
    {"implicit_column_past_xfd",
     sheet_xml("<row><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>"),
     {},
     "Cell in row 1 lies beyond column XFD in xl/worksheets/sheet1.xml"},
    {"malformed_xml",
     sheet_xml("<row><c><v>1</c></row>"),
     {},
     "Part xl/worksheets/sheet1.xml is not well-formed XML (byte 138: mismatched tag)"},
    {"target_climbs_above_root",
     sheet_xml(""),
     {{kRels,
       rels_with(
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "relationships/worksheet\" Target=\"../../worksheets/sheet1.xml\"/>")}},
     "Sheet \"S\" has no part in the package"},
    {"external_target",
     sheet_xml(""),
     {{kRels,
       rels_with(
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "relationships/worksheet\" Target=\"worksheets/sheet1.xml\" "
           "TargetMode=\"External\"/>")}},
     "Sheet \"S\" has no part in the package"},
    {"chart_sheet",
     "<chartsheet/>",
     {{kRels,
       rels_with(
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "relationships/chartsheet\" Target=\"worksheets/sheet1.xml\"/>")}},
     "Sheet \"S\" is a chart, dialog or macro sheet and holds no cells"},
};
class SheetFailTest : public testing::TestWithParam<SheetFailCase> {};
TEST_P(SheetFailTest, UsedRangeFailsWithText) {
  const SheetFailCase& c = GetParam();
  WorkbookSpec spec;
  spec.sheets = {{"S", c.sheet}};
  spec.extra = c.extra;
  TempFile file;
  auto book = open_spec(file, spec);
  // The fault lies in one sheet, so opening must still succeed; other sheets of such a workbook
  // stay within reach.
  ASSERT_TRUE(book) << book.error();
  auto range = book->used_range(0);
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error(), c.error);
  // No range could be measured, so a one-cell range is made up by hand. The row pass must find the
  // fault on its own and report it in the same words as used_range.
  Status rows =
      book->read_rows(0, Range{0, 0, 0, 0, false}, 10, [](auto, auto) { return Status{}; });
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), c.error);
}
INSTANTIATE_TEST_SUITE_P(Xlsx, SheetFailTest, testing::ValuesIn(kSheetFailCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(XlsxHostile, ChartSheetIsNamedButNotAWorksheet) {
  WorkbookSpec spec;
  spec.sheets = {{"Data", sheet_xml("<row><c><v>1</v></c></row>")}, {"Chart", "<chartsheet/>"}};
  // Only the relationship type marks the second sheet as a chart; the sheet list in the workbook
  // treats both alike.
  spec.extra = {
      {kRels,
       rels_with(
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/relationships/chartsheet\" Target=\"worksheets/sheet2.xml\"/>")}};
  TempFile file;
  auto book = open_spec(file, spec);
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"Data", "Chart"}));
  EXPECT_TRUE(book->is_worksheet(0));
  EXPECT_FALSE(book->is_worksheet(1));
  // An index past the last sheet is answered with false, and used_range below answers one with an
  // error, so callers get no out-of-bounds access from either.
  EXPECT_FALSE(book->is_worksheet(2));
  EXPECT_FALSE(book->used_range(5));
}

// The declared count is 2^32 - 1 while the list holds two strings. Reserving space by that number
// would ask for many gigabytes.
TEST(XlsxHostile, HugeDeclaredSharedStringCountIsNotTrusted) {
  WorkbookSpec spec;
  spec.shared_strings =
      std::string("<sst xmlns=\"") + testing_xlsx::kMainNs +
      "\" count=\"4294967295\" uniqueCount=\"4294967295\"><si><t>a</t></si><si><t>b</t></si></sst>";
  auto grid = grid_of("<row><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c></row>", spec);
  ASSERT_TRUE(grid) << grid.error();
  // Index 1 is the second string. Index 2 lies past the strings really present, so that cell is
  // Empty and the range is one column wide.
  EXPECT_EQ(grid->rows, (std::vector<std::vector<CellValue>>{{text("b")}}));
}

TEST(XlsxHostile, StylesBombLeavesValuesReadable) {
  WorkbookSpec spec;
  // One MiB above the 64 MiB that a part such as the workbook may inflate to. For styles, going
  // over the limit drops the styles and leaves the workbook usable.
  spec.styles = "<styleSheet>" + std::string(std::size_t{65} << 20, ' ') + "</styleSheet>";
  TempFile file;
  spec.sheets = {{"S", sheet_xml("<row><c s=\"1\"><v>3</v></c></row>")}};
  auto book = open_spec(file, spec);
  ASSERT_TRUE(book) << book.error();
  EXPECT_TRUE(book->styles().cell_xfs.empty());
  auto grid = read_grid(*book, 0);
  ASSERT_TRUE(grid) << grid.error();
  // Style index 1 has nothing to point to once the list is empty, so the value is read as a plain
  // number.
  EXPECT_EQ(grid->rows[0][0], num(3));
}

// A locale whose decimal mark is a comma; made with localedef where the system has none built.
locale_t comma_locale(const std::filesystem::path& dir) {
  const auto none = static_cast<locale_t>(nullptr);
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    // The first installed locale is used. The caller receives ownership and has to release it with
    // freelocale.
    if (const locale_t l = newlocale(LC_NUMERIC_MASK, name, none); l != none) return l;
  }
  std::filesystem::create_directories(dir);
  const std::string made =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // Any failure of localedef, including its absence, gives a null locale, on which the test skips
  // itself.
  if (std::system(made.c_str()) != 0) return none;
  ::setenv("LOCPATH", dir.c_str(), 1);
  // The lookup must happen while LOCPATH names the new folder. The variable is removed right
  // afterwards so that later lookups search the normal places again.
  const locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", none);
  ::unsetenv("LOCPATH");
  return l;
}

// The desktop process runs in the user's locale; a decimal comma there must not cut 10.5 to 10.
TEST(XlsxStyles, FractionsReadWithAPointUnderACommaLocale) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto dir =
      std::filesystem::temp_directory_path() / ("ll_comma_locale_" + std::to_string(::getpid()));
  const locale_t comma = comma_locale(dir);
  if (comma == static_cast<locale_t>(nullptr))
    GTEST_SKIP() << "no locale with a decimal comma can be made here";
  WorkbookSpec spec;
  spec.styles = std::string("<styleSheet xmlns=\"") + testing_xlsx::kMainNs +
                "\"><fonts><font><sz val=\"10.5\"/><color theme=\"1\" tint=\"-0.25\"/></font>"
                "<font><sz val=\"+8\"/></font><font><sz val=\"big\"/></font></fonts></styleSheet>";
  spec.sheets = {{"S", sheet_xml("<row><c><v>1</v></c></row>")}};
  TempFile file;
  // uselocale changes the locale of the calling thread only, so other threads of the test program
  // are not disturbed.
  const locale_t previous = uselocale(comma);
  auto book = open_spec(file, spec);
  // The old locale must be back before the comma locale is freed, since freeing one in use is
  // undefined. All of this comes before the first ASSERT, which could leave the function early and
  // skip the cleanup.
  uselocale(previous);
  freelocale(comma);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(book) << book.error();
  const auto& fonts = book->styles().fonts;
  ASSERT_EQ(fonts.size(), 3u);
  // Parsing that followed the locale would stop at the point and return 10. The tint is checked
  // for the same reason: it would come out as zero.
  EXPECT_EQ(fonts[0].size, 10.5);
  EXPECT_EQ(fonts[0].color.tint, -0.25);
  EXPECT_EQ(fonts[1].size, 8.0);
  // A size that is not a number leaves the field unset, and the font itself still keeps its place
  // in the list.
  EXPECT_FALSE(fonts[2].size);
}

struct FileFailCase {
  std::string_view name, bytes, error;
};
// The first two cases are simply not archives. The third starts with the signature of a compound
// file, which earns the longer message. Its length of 31 is 8 signature bytes plus 23 of text and
// must follow any change to that text.
const FileFailCase kFileFailCases[] = {
    {"text_file", "name,value\n1,2\n", "Zip error: Not a zip archive"},
    {"empty_file", "", "Zip error: Not a zip archive"},
    {"ole2_file", std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest of a compound file", 31),
     "Zip error: not a zip archive (a legacy .xls or password-protected workbook; only Office Open "
     "XML workbooks can "
     "be read)"},
};
class FileFailTest : public testing::TestWithParam<FileFailCase> {};
TEST_P(FileFailTest, OpenFails) {
  const FileFailCase& c = GetParam();
  TempFile file;
  // The bytes are written as they are, without a package around them, since the container check
  // itself is under test.
  testing_xlsx::write_file(file.path(), c.bytes);
  auto book = Workbook::open(file.path());
  ASSERT_FALSE(book);
  EXPECT_EQ(book.error(), c.error);
}
INSTANTIATE_TEST_SUITE_P(Xlsx, FileFailTest, testing::ValuesIn(kFileFailCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(XlsxHostile, MissingFileDirectoryPipeAndForeignZip) {
  auto missing = Workbook::open("/nonexistent/folder/book.xlsx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "I/O error: No such file or directory");
  auto folder = Workbook::open(std::filesystem::temp_directory_path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "I/O error: Is a directory");
  TempFile pipe_path;
  // mkfifo fails on a path that already exists, so whatever is at the temporary path has to go
  // first.
  std::filesystem::remove(pipe_path.path());
  ASSERT_EQ(mkfifo(pipe_path.path().c_str(), 0600), 0);
  auto pipe = Workbook::open(pipe_path.path());  // must not wait for a writer
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), "I/O error: not a regular file");
  // This is a valid zip archive, so it passes the container check and is refused only because no
  // workbook part can be found in it.
  TempFile file(".ods");
  ASSERT_TRUE(testing_xlsx::write_package(
      file.path(),
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<x/>"}}));
  auto foreign = Workbook::open(file.path());
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "Not an Office Open XML workbook: the package has no workbook part");
}

}  // namespace
}  // namespace ll::sources::xlsx
