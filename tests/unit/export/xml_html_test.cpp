/*
 * Runs the XML and HTML exporters end to end and compares their output with golden files, then
 * checks the cell CSS builders and the failure texts directly. The golden tests go through two
 * helpers: one exports two CSV texts as a batch, the other exports in-memory sheets. Both write
 * into a temporary folder and hand back the written text. Style objects are JSON and deliberately
 * include nulls, wrong kinds and short rows. A batch and a sheet build their CSS by different
 * rules, so the CSS table holds one expectation for each.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "export/export.hpp"
#include "export/writers/xml_html.hpp"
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

// Markup characters, an entity already in the text, quotes, a control character, non-ASCII
// text, an empty row, a duplicate and a repeated header in the second source.
constexpr std::string_view kFirst =
    "id,name,note\n"
    "1,Tom & Jerry,<b>bold</b>\n"
    "2,\"say \"\"hi\"\"\",it's &lt; here\n"
    ",,\n"
    "3,\"two\nlines\",bell\x01 here\n"
    "2,\"say \"\"hi\"\"\",it's &lt; here\n";
constexpr std::string_view kSecond =
    "id,name,note\n"
    "4,Zürich ✓,<script>alert(1)</script>\n";

// Covers the first five output rows only, and the rows differ in length: one is empty and one has
// a single cell. Output rows and columns beyond them have no style entry at all, which the
// exporter has to accept.
const json kBatchStyles = json::parse(R"j([
  [{"fontWeight":"bold","backgroundColor":"#F3F4F6"}, null, {"textAlign":"center"}],
  [{"backgroundColor":"transparent","color":"#FF0000"}, "not a style", {"fontSize":12,"border":"1px solid #000000"}],
  [{"fontFamily":"x;background:url(http://evil/)","color":"red;background:url(x)"}, {"fontStyle":"it\"alic"}],
  [],
  [{"color":"#00FF00"}]
])j");

// Passes empty sources and an empty destination, because run_two_source_batch takes the folder and
// both texts itself. The styles must be set before the request is moved into that call.
std::string run_batch(const TempDir& dir, std::string format, ExportOptions options, bool styles) {
  BatchExportRequest req = make_batch_request({}, "", std::move(format), options);
  if (styles) req.cellStyles = kBatchStyles.get<CellStyleRows>();
  return run_two_source_batch(dir, kFirst, kSecond, std::move(req));
}

// Style row 0 belongs to the header row, so the four style rows line up with the four data rows of
// the first sheet. The second sheet is given no styles.
std::vector<MultiSheetData> two_sheets() {
  const json styles = json::parse(R"j([
    [{"fontWeight":"bold"}, {"backgroundColor":"transparent","border":null}],
    [{"backgroundColor":"#FFFF00","color":"#000000","fontStyle":"italic","fontSize":10.5,
      "fontFamily":"Noto \"Sans\"","textDecoration":"underline","textAlign":"right","borderLeft":"x"},
     {"fontSize":"14pt","borderBottom":"1px solid #000000"}],
    [{"fontFamily":"a}b{c"}, 7],
    [null, {"fontSize":12.0,"color":"red"}]
  ])j");
  return {
      sheet("Q\"1 <&>",
            {{"name", "note"},
             {"Tom & Jerry", "<i>&lt;</i>"},
             {"it's", "say \"hi\""},
             {"Zürich", "a\nb\x02"}},
            styles.get<CellStyleRows>()),
      sheet("Empty", {{"h"}, {""}}),
  };
}

// An empty column list is the default and stands for no selection; {1, 0} lists both columns in
// swapped order.
std::string run_sheets(const TempDir& dir, std::string format, ExportOptions options,
                       std::vector<std::uint64_t> columns = {}) {
  SheetsExportRequest req =
      make_sheets_request(two_sheets(), dir.file("out"), std::move(format), options);
  req.columnsToInclude = std::move(columns);
  SheetsRun run = run_sheets_request(req);
  // No per-row progress in these formats: only the closing event.
  EXPECT_EQ(run.events.size(), 1U);
  // A member of a local is not moved implicitly on return, so without std::move the whole output
  // text would be copied.
  return std::move(run.text);
}

// These are positional, so a reordered or added field in ExportOptions silently changes their
// meaning. The two sets differ in the first and the fourth flag.
constexpr ExportOptions kHeaderOn{false, true, false, true, false, true};
constexpr ExportOptions kHeaderOffDuplicates{true, true, false, false, false, true};

// The spellings "XML" and "Html" also pin that the format name is matched without regard to case.
TEST(XmlHtmlGolden, Batch) {
  TempDir dir;
  expect_golden("xml/batch_header_on.xml", run_batch(dir, "xml", kHeaderOn, false));
  expect_golden("xml/batch_header_off_duplicates.xml",
                run_batch(dir, "XML", kHeaderOffDuplicates, false));
  expect_golden("html/batch_header_on_styles.html", run_batch(dir, "html", kHeaderOn, true));
  expect_golden("html/batch_header_off_duplicates.html",
                run_batch(dir, "Html", kHeaderOffDuplicates, false));
}

TEST(XmlHtmlGolden, Sheets) {
  TempDir dir;
  expect_golden("xml/sheets_header_on.xml", run_sheets(dir, "xml", kHeaderOn));
  expect_golden("xml/sheets_header_off.xml", run_sheets(dir, "xml", kHeaderOffDuplicates));
  expect_golden("html/sheets_header_on.html", run_sheets(dir, "html", kHeaderOn));
  expect_golden("html/sheets_header_off.html", run_sheets(dir, "html", kHeaderOffDuplicates));
  // Styles follow the listed column, not the cell's position.
  expect_golden("html/sheets_listed_columns.html", run_sheets(dir, "html", kHeaderOn, {1, 0}));
}

// A source with nothing but a header, exported with the fourth flag off, leaves no row to write,
// so only the enclosing markup remains. The second export reuses the request and must replace the
// XML at the same path.
TEST(XmlHtml, EmptyOutputs) {
  TempDir dir;
  write_file(dir.file("h.csv"), "only,header\n");
  auto req = make_batch_request({dir.file("h.csv")}, dir.file("out"), "xml",
                                {false, true, false, false, false, true});
  RecordingEmitter app;
  ASSERT_TRUE(export_batch_task(app, req));
  EXPECT_EQ(read_file(req.destinationPath),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n</root>\n");
  req.format = "html";
  ASSERT_TRUE(export_batch_task(app, req));
  EXPECT_EQ(read_file(req.destinationPath), "<table>\n</table>\n");
}

struct CssCase {
  std::string_view name, style, batch, sheet;
};
// The batch text puts a space after each colon and between declarations, the sheet text has none.
// The batch rules ignore fonts, sizes and borders but keep "transparent"; the sheet rules do the
// opposite. For a sheet, a bottom border counts by being present, so even false gives "1px solid
// #000", while left and right sides alone give nothing.
const CssCase kCssCases[] = {
    {"background_and_color", R"j({"backgroundColor":"#FFFF00","color":"#000000"})j",
     "background-color: #FFFF00; color: #000000;", "background-color:#FFFF00;color:#000000;"},
    {"transparent", R"j({"backgroundColor":"transparent"})j", "background-color: transparent;", ""},
    {"sizes", R"j({"fontSize":12})j", "", "font-size:12px;"},
    {"size_float", R"j({"fontSize":10.5})j", "", "font-size:10.5px;"},
    {"size_whole_float", R"j({"fontSize":12.0})j", "", "font-size:12px;"},
    {"size_text", R"j({"fontSize":"14pt"})j", "", "font-size:14pt;"},
    {"border_bottom_only", R"j({"borderBottom":false})j", "", "border:1px solid #000;"},
    {"border_sides_only", R"j({"borderLeft":"1px","borderRight":"1px"})j", "", ""},
    {"table_order",
     R"j({"textAlign":"left","fontStyle":"italic","fontWeight":"bold","fontFamily":"Serif","textDecoration":"line-through","border":1})j",
     "font-weight: bold; font-style: italic; text-align: left;",
     "font-weight:bold;font-style:italic;font-family:Serif;text-decoration:line-through;text-align:"
     "left;border:1px solid #000;"},
    {"wrong_kinds", R"j({"color":1,"fontWeight":true,"fontSize":null})j", "", ""},
    {"css_injection_dropped",
     R"j({"fontFamily":"x;background:url(http://evil/)","color":"red}a{b","fontWeight":"bold\n"})j",
     "", ""},
    {"quote_kept_for_attribute_escaping", R"j({"fontFamily":"A \"B\""})j", "",
     "font-family:A \"B\";"},
    {"not_an_object", R"j(["color"])j", "", ""},
};
class CellCss : public ::testing::TestWithParam<CssCase> {};
TEST_P(CellCss, Builds) {
  const CssCase& c = GetParam();
  const json style = json::parse(c.style);
  EXPECT_EQ(batch_cell_css(style), c.batch);
  EXPECT_EQ(sheet_cell_css(style), c.sheet);
}
// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(XmlHtml, CellCss, ::testing::ValuesIn(kCssCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(XmlHtml, UncreatableOutputGivesTheSystemText) {
  TempDir dir;
  // A folder already standing at the output path makes opening it for writing fail, whatever
  // rights the user running the tests has.
  std::filesystem::create_directories(dir.path() / "a_folder");
  for (std::string_view format : {"xml", "html"}) {
    const auto req = make_sheets_request(two_sheets(), dir.file("a_folder"), std::string(format));
    RecordingEmitter app;
    auto st = export_sheets_task(app, req);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "Is a directory");
    EXPECT_TRUE(app.events.empty());
  }
}

TEST(XmlHtml, FailedWriteGivesTheSystemText) {
  TempDir dir;
  // A fatal assertion inside a helper leaves only that helper; this wrapper ends the test as well,
  // so a failure for xml is not followed by a run for html.
  for (std::string_view format : {"xml", "html"})
    ASSERT_NO_FATAL_FAILURE(expect_full_device_refuses(dir, format));
}

}  // namespace
}  // namespace ll::exports
