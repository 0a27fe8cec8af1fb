/*
 * Checks the text-parsing rules behind xlsx output, then runs whole exports into a temporary
 * directory and inspects the result. Three entry points are driven: export_sheets_task from rows
 * in memory, export_batch_task from a CSV on disk, and export_excel straight from rows. Content
 * checks unzip a part of the package and search its raw XML, so attribute order and spacing matter
 * to the expected strings. The round-trip test instead reads numbers back through the project's
 * own reader. Tests that switch the thread's locale must restore it before an assertion can leave
 * the function.
 */
#include <gtest/gtest.h>

#include <locale.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>

#include <nlohmann/json.hpp>

#include "export/export.hpp"
#include "export/writer.hpp"
#include "export/writers/color.hpp"
#include "export/writers/xlsx/xlsx_new.hpp"
#include "helpers.hpp"
#include "sources/sources.hpp"

namespace ll::exports {
namespace {

using testing::make_batch_request;
using testing::make_sheets_request;
using testing::read_file;
using testing::RecordingEmitter;
using testing::Rows;
using testing::sheet;
using testing::TempDir;
using testing::write_file;
using testing::zip_part;

// Compared whole with the returned error, so a change in wording or punctuation fails the limit
// tests.
constexpr std::string_view kLimitText =
    "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).";
constexpr std::string_view kLengthText = "String exceeds Excel's limit of 32,767 characters.";

// The destination name is fixed, so a second export from the same directory targets the same path;
// read what you need from the package before exporting again.
SheetsExportRequest sheets_request(const TempDir& dir, std::vector<MultiSheetData> sheets) {
  return make_sheets_request(std::move(sheets), dir.file("out.xlsx"), "xlsx",
                             {false, false, false, true, false, false});
}

// Writes the CSV before building the request, since the request carries only its path. A second
// call in the same directory replaces that source as well as reusing the destination.
BatchExportRequest batch_request(const TempDir& dir, std::string_view csv) {
  write_file(dir.file("in.csv"), csv);
  return make_batch_request({dir.file("in.csv")}, dir.file("out.xlsx"), "xlsx",
                            {false, false, false, true, false, false});
}

// ---- Colour texts and number texts ----------------------------------------------------------

TEST(XlsxColors, HexColorAndXlsxRule) {
  // Two expectations per text, because the parsers disagree on both doubled hash marks and digit
  // counts.
  struct Case {
    std::string_view text;
    std::optional<Rgb> hex;             // parse_hex_color
    std::optional<std::uint32_t> xlsx;  // the new-workbook rule
  };
  // parse_hex_color needs six digits, while parse_xlsx_color reads the digits as one number and
  // limits its value, not its length. So "#FFF" is 0x000FFF, with no CSS-style doubling, and the
  // nine digits of "#0000000FF" pass as 0xFF, but "#FF00001" is refused because 0xFF00001 exceeds
  // 0xFFFFFF. A second hash is tolerated only by the first parser. The sign in "#+FFFFF" is
  // refused by both, although it brings the text to six characters.
  const Case cases[] = {
      {"#00ff7f", Rgb{0, 255, 127}, 0x00FF7F},
      {"##00FF7F", Rgb{0, 255, 127}, std::nullopt},
      {"00FF7F", Rgb{0, 255, 127}, 0x00FF7F},
      {"#000000", Rgb{0, 0, 0}, 0},
      {"#FFF", std::nullopt, 0x000FFF},
      {"#00FF7", std::nullopt, 0x00FF7},
      {"#GG0000", std::nullopt, std::nullopt},
      {"#FF00001", std::nullopt, std::nullopt},
      {"#0000000FF", std::nullopt, 0xFF},
      {"red", std::nullopt, std::nullopt},
      {"#", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"#+FFFFF", std::nullopt, std::nullopt},
      {"#\xC3\xA9"
       "0000",
       std::nullopt, std::nullopt},  // six bytes, one of them a split character
      {"\xC3\xA9\xC3\xA9\xC3\xA9", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_hex_color(c.text), c.hex) << c.text;
    EXPECT_EQ(parse_xlsx_color(c.text), c.xlsx) << c.text;
  }
}

TEST(XlsxNumbers, ReadNumberText) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  // Out-of-range numbers are still numbers: overflow yields a signed infinity and underflow yields
  // zero. A zero mantissa stays zero whatever its exponent. Surrounding spaces, digit grouping,
  // hex notation and incomplete exponents make the whole text a non-number, with no partial result
  // such as 1 from "1,000".
  const Case cases[] = {
      {"007", 7},
      {"1e3", 1000},
      {"-2.5", -2.5},
      {"+5", 5},
      {".5", 0.5},
      {"5.", 5},
      {"1E-2", 0.01},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0},
      {"0.0e99999999999", 0},
      {"inf", inf},
      {"-Infinity", -inf},
      {"TRUE", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"", std::nullopt},
      {"1,000", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"+-5", std::nullopt},
      {"-", std::nullopt},
      {"nan(1)", std::nullopt},
      {"e5", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_number_text(c.text), c.value) << c.text;
  }
  // NaN never compares equal, even to itself, so it cannot sit in the table above.
  const auto nan = read_number_text("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
  // Negative zero equals positive zero under ==, so only the sign bit shows that the minus
  // survived, including after underflow.
  EXPECT_TRUE(std::signbit(*read_number_text("-0")));
  EXPECT_TRUE(std::signbit(*read_number_text("-1e-400")));
}

// ---- Sheet names ----------------------------------------------------------------------------

TEST(XlsxSheetNames, RefusedAndCollidingNames) {
  // The requested names are views, so the strings built below must outlive the table; the chosen
  // names are owned copies.
  struct Case {
    std::string_view name;
    std::vector<std::string_view> requested;
    std::vector<std::string> chosen;
  };
  // Excel allows 31 characters in a sheet name, so these two stand on either side of the boundary.
  const std::string thirty_one(31, 'a');
  const std::string thirty_two(32, 'a');
  // 16 characters outside the BMP: 32 UTF-16 units.
  std::string emoji;
  // Each character is four UTF-8 bytes and a surrogate pair in UTF-16. Sixteen of them would pass
  // a count of code points but fail at 32 units.
  for (int i = 0; i < 16; ++i) emoji += "\xF0\x9F\x98\x80";
  // A refused or duplicate name first tries "Sheet" plus its own position, then the lowest free
  // number. Acceptable names later in the list count as taken too. In "first_free", the third name
  // wants Sheet3, which is used; Sheet1 is claimed by the fourth, so it gets Sheet2. In
  // "first_free_twice", the fourth falls back from Sheet4 to Sheet3, while the fifth finds Sheet5
  // free. Duplicates are compared after Unicode case folding, which makes "Straße" and "STRASSE"
  // equal.
  const Case cases[] = {
      {"kept", {"Sales", "Notes"}, {"Sales", "Notes"}},
      {"refused_take_position",
       {"Sales", "bad/name", "", "a\tb", "'q", "q'", "x[1]", "?"},
       {"Sales", "Sheet2", "Sheet3", "Sheet4", "Sheet5", "Sheet6", "Sheet7", "Sheet8"}},
      {"length", {thirty_one, thirty_two, emoji}, {thirty_one, "Sheet2", "Sheet3"}},
      {"duplicate_ascii_case", {"Data", "DATA"}, {"Data", "Sheet2"}},
      {"duplicate_folded", {"Straße", "STRASSE", "ǅ", "ǆ"}, {"Straße", "Sheet2", "ǅ", "Sheet4"}},
      {"default_taken_earlier", {"Sheet2", "bad/"}, {"Sheet2", "Sheet1"}},
      {"default_taken_later", {"bad/", "sheet1"}, {"Sheet2", "sheet1"}},
      {"defaults_skip_taken",
       {"Sheet1", "Sheet2", ":", ":"},
       {"Sheet1", "Sheet2", "Sheet3", "Sheet4"}},
      {"first_free", {"Sheet3", "x", ":", "Sheet1"}, {"Sheet3", "x", "Sheet2", "Sheet1"}},
      {"first_free_twice",
       {"Sheet2", "Sheet1", "Sheet4", "*", "*"},
       {"Sheet2", "Sheet1", "Sheet4", "Sheet3", "Sheet5"}},
      {"control_c1",
       {"a\xC2\x85"
        "b"},
       {"Sheet1"}},
      {"non_ascii_kept", {"Données €", "日本"}, {"Données €", "日本"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_sheet_names(c.requested), c.chosen) << c.name;
  }
}

// ---- Limits and their texts -----------------------------------------------------------------

TEST(XlsxLimits, ColumnPastTheNarrowTypeDoesNotWrap) {
  // Column 65,538 would become column 2 in the library's 16-bit column type.
  TempDir dir;
  // The last index is 65538, and 65538 - 65536 = 2, so a wrapped column would land inside the
  // sheet and slip past a limit check made too late.
  Rows wide(1, std::vector<std::string>(65539, ""));
  wide[0][65538] = "x";
  wide[0][0] = "a";

  RecordingEmitter app;
  auto multi = export_sheets_task(app, sheets_request(dir, {sheet("S", wide)}));
  ASSERT_FALSE(multi);
  EXPECT_EQ(multi.error(), kLimitText);
  // Must run before the batch export below, which leaves an empty file at this same path.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.xlsx")));
  EXPECT_EQ(app.payloads().size(), 1u);  // the row's own event; no closing one

  auto excel = export_excel(wide, dir.file("excel.xlsx"));
  ASSERT_FALSE(excel);
  EXPECT_EQ(excel.error(), kLimitText);
  EXPECT_FALSE(std::filesystem::exists(dir.file("excel.xlsx")));

  std::string csv = "a";
  // Starts at 1 because "a" is already the first field, giving 65,539 fields in the line.
  for (int i = 1; i < 65539; ++i) csv += ",1";
  csv += '\n';
  auto req = batch_request(dir, csv);
  auto batch = export_batch_task(app, req);
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error(), kLimitText);
  EXPECT_EQ(read_file(dir.file("out.xlsx")), "");  // the frame's empty file, no workbook
}

TEST(XlsxLimits, LastRowAndOnePast) {
  TempDir dir;
  RecordingEmitter app;
  // Cell-less rows cost nothing, so the multi-sheet and export_excel cases stay cheap.
  for (const std::size_t rows : {std::size_t{1048576}, std::size_t{1048577}}) {
    Rows data(rows);
    // Only the last row holds a cell, at index rows - 1. The first size puts it at index 1048575,
    // which is A1048576, the last legal cell; the second puts it one row lower and must fail.
    data.back() = {"x"};
    auto req = sheets_request(dir, {sheet("S", data)});
    auto multi = export_sheets_task(app, req);
    auto excel = export_excel(data, dir.file("excel.xlsx"));
    if (rows == 1048576) {
      ASSERT_TRUE(multi) << multi.error();
      ASSERT_TRUE(excel) << excel.error();
      const auto xml = zip_part(dir.file("out.xlsx"), "xl/worksheets/sheet1.xml");
      ASSERT_TRUE(xml);
      EXPECT_NE(xml->find("<c r=\"A1048576\""), std::string::npos);
    } else {
      ASSERT_FALSE(multi);
      EXPECT_EQ(multi.error(), kLimitText);
      ASSERT_FALSE(excel);
      EXPECT_EQ(excel.error(), kLimitText);
    }
  }
  // Unlike the sparse rows above, each line here carries a cell, so only the size that is one row
  // too long is run for the batch path.
  std::string csv;
  for (int i = 0; i < 1048577; ++i) csv += "1\n";
  auto batch = export_batch_task(app, batch_request(dir, csv));
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error(), kLimitText);
}

TEST(XlsxLimits, TextLength) {
  TempDir dir;
  RecordingEmitter app;
  std::string accented;
  for (int i = 0; i < 32767; ++i) accented += "\xC3\xA9";  // counted in characters, not bytes
  // The accented text takes 65,534 bytes yet has exactly 32,767 characters, so a limit measured in
  // bytes would refuse it.
  auto ok = export_sheets_task(
      app, sheets_request(dir, {sheet("S", {{accented, std::string(32767, 'a')}})}));
  EXPECT_TRUE(ok) << ok.error();
  // The unary plus turns each captureless lambda into a plain function pointer. Without it the
  // three closures have unrelated types and the braced list could not be deduced. The three must
  // also return the same type.
  for (auto* run : {+[](const TempDir&d, RecordingEmitter&a, const std::string&t) {
                      return export_sheets_task(a, sheets_request(d, {sheet("S", {{t}})}));
                    },
                    +[](const TempDir&d, RecordingEmitter&a, const std::string&t) {
                      return export_batch_task(a, batch_request(d, t + "\n"));
                    },
                    +[](const TempDir&d, RecordingEmitter&, const std::string&t) {
                      return export_excel({{t}}, d.file("e.xlsx"));
                    }}) {
    // One ASCII character more makes 32,768 characters, the shortest text that must be refused.
    auto st = run(dir, app, accented + "b");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), kLengthText);
  }
}

TEST(XlsxSave, FailureToCreateIsTheSystemText) {
  TempDir dir;
  RecordingEmitter app;
  // A regular file used as a parent directory makes the system report ENOTDIR, whatever
  // permissions the process has.
  write_file(dir.file("file"), "");
  auto req = sheets_request(dir, {sheet("S", {{"a"}})});
  req.destinationPath = dir.file("file") + "/out.xlsx";  // parent is a file
  auto st = export_sheets_task(app, req);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Not a directory");
}

// ---- What is written ------------------------------------------------------------------------

TEST(XlsxCells, MultiSheetTypesAndEscapes) {
  TempDir dir;
  RecordingEmitter app;
  // These fill columns A to M in order. The literal holding \x01 is split because a hex escape
  // would otherwise swallow the following "b", and the one with a NUL needs an explicit length
  // because construction from a plain literal stops there.
  const Rows rows = {{"007", "1e3", "TRUE", " 5", "", "inf", "1e400", "nan", "_x0041_",
                      "a\x01"
                      "b",
                      std::string("n\0ul", 4), "\xEF\xBF\xBE", "-0"}};
  auto req = sheets_request(dir, {sheet("S", rows)});
  ASSERT_TRUE(export_sheets_task(app, req));
  // Inline strings: the multi-sheet workbook is written in constant memory too.
  const auto xml = zip_part(req.destinationPath, "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(xml);
  EXPECT_NE(
      xml->find("<c r=\"A1\"><v>7</v></c><c r=\"B1\"><v>1000</v></c><c r=\"C1\" t=\"inlineStr\">"),
      std::string::npos);
  EXPECT_EQ(xml->find("r=\"E1\""), std::string::npos);  // the empty text leaves its cell empty
  EXPECT_NE(xml->find("<c r=\"M1\"><v>-0</v></c>"), std::string::npos);
  // Number cells cannot hold infinity or NaN, so F1, G1 and H1 must fall back to text even though
  // the parser accepts them as numbers. The search is in upper case because the lower-case source
  // texts are expected in the sheet.
  EXPECT_EQ(xml->find("INF"), std::string::npos);
  EXPECT_EQ(xml->find("NAN"), std::string::npos);
  // In xlsx text, _xHHHH_ stands for a character code. A literal "_x0041_" therefore has its first
  // underscore escaped as _x005F_, or a reader would show "A". Characters XML cannot carry use the
  // same form, and a leading space needs xml:space to survive.
  for (std::string_view want : {"<t>TRUE</t>", "<t xml:space=\"preserve\"> 5</t>", "<t>inf</t>",
                                "<t>1e400</t>", "<t>nan</t>", "<t>_x005F_x0041_</t>",
                                "<t>a_x0001_b</t>", "<t>n_x0000_ul</t>", "<t>_xFFFE_</t>"}) {
    EXPECT_NE(xml->find(want), std::string::npos) << want;
  }
}

TEST(XlsxCells, BatchTypesStylesByOutputRowAndBlack) {
  TempDir dir;
  RecordingEmitter app;
  // The header is dropped, so the second source row is output row 0 and takes styles row 0.
  // A delimited "true" is text; booleans come from workbook sources.
  auto req = batch_request(dir, "h1,h2,h3\n007,,x\ntrue,1.5,\n");
  req.options.includeHeader = false;
  req.options.freezeHeader = true;
  req.options.autoSizeColumns = true;
  // One row of styles for two rows of output. Black has the numeric value 0 and must still count
  // as a colour, with or without the hash. The third entry is a string, not an object, and must
  // leave C1 unstyled.
  req.cellStyles = CellStyleRows{
      {nlohmann::json{{"backgroundColor", "#000000"}, {"color", "000000"}, {"fontWeight", "bold"}},
       nlohmann::json{{"backgroundColor", "#00FF7F"}, {"fontSize", 20}},
       nlohmann::json("not a style")},
  };
  ASSERT_TRUE(export_batch_task(app, req));
  // B1 comes from an empty field but must still be written as a cell without a value, or its fill
  // would be lost.
  const auto xml = zip_part(req.destinationPath, "xl/worksheets/sheet1.xml");
  const auto styles = zip_part(req.destinationPath, "xl/styles.xml");
  ASSERT_TRUE(xml && styles);
  // Inline strings: the batch workbook is written in constant memory.
  EXPECT_NE(
      xml->find(
          "<c r=\"A1\" s=\"1\"><v>7</v></c><c r=\"B1\" s=\"2\"/><c r=\"C1\" t=\"inlineStr\">"),
      std::string::npos)
      << *xml;
  // The second output row lies past the end of the styles, so its cells have no s attribute.
  EXPECT_NE(
      xml->find("<c r=\"A2\" t=\"inlineStr\"><is><t>true</t></is></c><c r=\"B2\"><v>1.5</v></c>"),
      std::string::npos)
      << *xml;
  // The pane is still frozen below row 1 with the header left out: the two options act
  // independently.
  EXPECT_NE(xml->find("<pane ySplit=\"1\" topLeftCell=\"A2\""), std::string::npos);
  EXPECT_NE(xml->find("<cols>"), std::string::npos);
  // A solid fill keeps its colour in fgColor, and the value starts with an alpha byte, so 000000
  // becomes FF000000.
  EXPECT_NE(styles->find("<fgColor rgb=\"FF000000\"/>"), std::string::npos) << *styles;
  EXPECT_NE(styles->find("<b/><sz val=\"11\"/><color rgb=\"FF000000\"/>"), std::string::npos)
      << *styles;
  EXPECT_NE(styles->find("<fgColor rgb=\"FF00FF7F\"/>"), std::string::npos);
  EXPECT_EQ(styles->find("<sz val=\"20\"/>"), std::string::npos);  // fontSize is not a batch key
}

TEST(XlsxCells, ExportExcelKeepsTextsAsText) {
  TempDir dir;
  ASSERT_TRUE(export_excel({{"1", "", "_x0042_", "1"}}, dir.file("e.xlsx")));
  const auto xml = zip_part(dir.file("e.xlsx"), "xl/worksheets/sheet1.xml");
  const auto sst = zip_part(dir.file("e.xlsx"), "xl/sharedStrings.xml");
  ASSERT_TRUE(xml && sst);
  // Shared strings are stored once and cells hold their index: A1 and D1 both point to entry 0 and
  // the escaped text is entry 1. The empty text gets neither a cell nor an entry, so B1 is absent.
  EXPECT_NE(xml->find("<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c><c r=\"D1\" "
                      "t=\"s\"><v>0</v></c>"),
            std::string::npos)
      << *xml;
  EXPECT_NE(sst->find("<si><t>1</t></si><si><t>_x005F_x0042_</t></si></sst>"), std::string::npos)
      << *sst;
}

// A locale whose decimal mark is a comma; made with localedef where the system has none built.
locale_t comma_locale(const TempDir& dir) {
  // A null locale_t serves both as newlocale's failure result and as its base argument, which asks
  // for a new object instead of changing an existing one.
  const auto none = static_cast<locale_t>(nullptr);
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    if (const locale_t l = newlocale(LC_NUMERIC_MASK, name, none); l != none) return l;
  }
  // Compiles the locale into the temporary directory, so nothing is installed on the system and
  // the result goes away with the directory.
  const std::string made =
      "localedef -i de_DE -f UTF-8 '" + dir.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
  if (std::system(made.c_str()) != 0) return none;
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  // glibc searches LOCPATH when it loads a locale, so the variable is needed only around this
  // call. The caller owns the returned object and must free it.
  const locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", none);
  ::unsetenv("LOCPATH");
  return l;
}

TEST(XlsxLocale, NumbersAndWidthsKeepTheirPointUnderACommaLocale) {
  TempDir dir;
  const locale_t comma = comma_locale(dir);
  if (comma == static_cast<locale_t>(nullptr))
    GTEST_SKIP() << "no locale with a decimal comma can be made here";
  // uselocale affects the calling thread only and returns the locale to put back afterwards.
  const locale_t previous = uselocale(comma);  // as the desktop process runs in such a locale
  RecordingEmitter app;
  auto sheets = make_sheets_request({sheet("S", {{"h", "x"}, {"1.5", "a text"}})},
                                    dir.file("out.xlsx"), "xlsx");
  // The outcome is stored, not asserted at once: a failing ASSERT returns from the test and would
  // leave the thread in the comma locale.
  const Status sheets_done = export_sheets_task(app, sheets);
  std::vector<std::string> sources = {dir.file("in.csv")};
  write_file(sources[0], "h,x\n2.25,b\n");
  const Status batch_done =
      export_batch_task(app, make_batch_request(sources, dir.file("batch.xlsx"), "xlsx"));
  // Switch back first, then free; a locale still in use by a thread must not be freed.
  uselocale(previous);
  freelocale(comma);
  ASSERT_TRUE(sheets_done) << sheets_done.error();
  ASSERT_TRUE(batch_done) << batch_done.error();
  for (const auto& [path, number] :
       {std::pair{sheets.destinationPath, "<v>1.5</v>"}, {dir.file("batch.xlsx"), "<v>2.25</v>"}}) {
    const auto xml = zip_part(path, "xl/worksheets/sheet1.xml");
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find(number), std::string::npos) << *xml;
    EXPECT_EQ(xml->find(",5"), std::string::npos) << *xml;
    const std::size_t width = xml->find("width=\"");
    ASSERT_NE(width, std::string::npos) << *xml;
    // Twenty characters cover the attribute name, the quote and the width's leading digits, enough
    // to reveal a decimal comma.
    EXPECT_EQ(xml->substr(width, 20).find(','), std::string::npos) << *xml;
  }
}

// The table of hard cases, then random bit patterns (fixed seed): every finite one must come
// back from the package as the same double.
std::vector<double> round_trip_values() {
  // Includes the smallest subnormal, the largest finite double, negative zero and 2^53 + 2, which
  // lies where not every integer has its own double.
  std::vector<double> values = {0.1,
                                1.0 / 3,
                                0.23837975086644292,
                                9007199254740994.0,
                                5e-324,
                                1.7976931348623157e308,
                                1e21,
                                1.5e-7,
                                -7.1362384635298e+44,
                                -0.0};
  std::mt19937_64 bits(22);
  // The ten values above plus 10,000 random ones. Patterns that decode to infinity or NaN are
  // dropped and drawn again, since number cells cannot hold them.
  while (values.size() < 10010) {
    const double v = std::bit_cast<double>(bits());
    if (std::isfinite(v)) values.push_back(v);
  }
  return values;
}

// to_chars without a precision gives the shortest text that parses back to the same double, and it
// ignores the locale, so the input is identical in both passes. The longest result is 24
// characters, which fits the buffer; no terminator is written, hence the end pointer.
std::string shortest_text(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Column A of the first sheet, read by our own workbook reader.
std::vector<double> read_column_a(const std::string& path) {
  std::vector<double> got;
  const Status read = sources::stream_source_rows(
      path,
      [&got](std::string_view, std::span<const cells::JsonCell> row) -> Status {
        // A row whose first cell is not a double is passed over here; the size comparison in
        // expect_same_bits then exposes the loss.
        if (!row.empty() && std::holds_alternative<double>(row[0]))
          got.push_back(std::get<double>(row[0]));
        return {};
      },
      false);
  // ASSERT macros can only be used in functions returning void, so a read error is recorded and
  // the values gathered so far are returned.
  EXPECT_TRUE(read) << read.error();
  return got;
}

// Compares bit patterns because == would accept 0.0 for -0.0. The sizes are checked first, since
// the loop indexes both vectors by the expected length.
void expect_same_bits(const std::vector<double>& want, const std::vector<double>& got,
                      std::string_view label) {
  ASSERT_EQ(got.size(), want.size()) << label;
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]))
        << label << ": " << shortest_text(want[i]) << " came back as " << shortest_text(got[i]);
  }
}

// Both pipelines, under the C locale and under a decimal comma; the padding column makes the
// sheet several deflate chunks long, so the chunks joined by the workers are read back too.
TEST(XlsxNumbers, ReadBackBitForBitInAnyLocale) {
  TempDir dir;
  const std::vector<double> values = round_trip_values();
  const std::string padding(250, 'p');
  Rows rows;
  std::string csv;
  std::vector<double> batch_values;
  // Each value sits in column A beside the padding. batch_values grows only with the CSV, so its
  // order and length match the rows that the batch export reads.
  for (const double v : values) {
    rows.push_back({shortest_text(v), padding});
    if (v == 0 && std::signbit(v)) continue;  // a delimited "-0" is the integer 0
    csv += shortest_text(v) + "," + padding + "\n";
    batch_values.push_back(v);
  }
  write_file(dir.file("in.csv"), csv);
  const locale_t comma = comma_locale(dir);
  // The pass without a locale change comes first, so it still runs on systems where the comma pass
  // is skipped.
  for (const bool use_comma : {false, true}) {
    if (use_comma && comma == static_cast<locale_t>(nullptr))
      GTEST_SKIP() << "no locale with a decimal comma";
    const locale_t previous = use_comma ? uselocale(comma) : static_cast<locale_t>(nullptr);
    RecordingEmitter app;
    const Status sheets = export_sheets_task(app, sheets_request(dir, {sheet("S", rows)}));
    auto req = make_batch_request({dir.file("in.csv")}, dir.file("batch.xlsx"), "xlsx",
                                  {false, false, false, true, false, true});
    const Status batch = export_batch_task(app, req);
    // Restored before the assertions and before reading back, so only the writing happens under
    // the comma locale.
    if (use_comma) uselocale(previous);
    ASSERT_TRUE(sheets) << sheets.error();
    ASSERT_TRUE(batch) << batch.error();
    expect_same_bits(values, read_column_a(dir.file("out.xlsx")),
                     use_comma ? "sheets, comma" : "sheets");
    expect_same_bits(batch_values, read_column_a(dir.file("batch.xlsx")),
                     use_comma ? "batch, comma" : "batch");
  }
  // Reached only with a real locale, because a null one has already skipped the test in the second
  // pass.
  freelocale(comma);
}

}  // namespace
}  // namespace ll::exports
