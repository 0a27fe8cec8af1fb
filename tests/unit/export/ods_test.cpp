/*
 * Checks the OpenDocument spreadsheet export from its text functions up to finished packages. The
 * first tests call the XML escaping and the number reader directly with tables of cases. The
 * others run the sheets or the batch task into a scratch folder, and where a package is expected
 * they unpack it and check its layout, its raw XML, or the tables of typed cells parsed back from
 * content.xml. Expected cells are built with the same small type that the parser fills, so whole
 * rows compare at once.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <pugixml.hpp>

#include "export/export.hpp"
#include "export/writers/ods.hpp"
#include "helpers.hpp"

namespace ll::exports {
namespace {

using testing::make_batch_request;
using testing::make_sheets_request;
using testing::Package;
using testing::read_file;
using testing::read_package;
using testing::RecordingEmitter;
using testing::sheet;
using testing::TempDir;
using testing::write_file;

// One input with its two renderings, since blanks and line breaks are written differently in a
// paragraph and in an attribute.
struct EscapeCase {
  std::string_view text;
  std::string_view paragraph;
  std::string_view attribute;
};

// OpenDocument readers collapse blanks in a paragraph. A blank at either end, a run of blanks, or
// one before a tab or after a line break therefore becomes an element, while a single blank
// between characters stays. For example, two blanks between "a" and "b" become one element with a
// count of 2.
TEST(OdsXmlText, EscapesKeepsBlanksAndMarksWhatXmlForbids) {
  // Many literals are split because a hex escape takes every hex digit that follows it: "\x01b"
  // would be one character, not 0x01 and then "b".
  const EscapeCase cases[] = {
      {"a b", "a b", "a b"},
      {"", "", ""},
      {" a", "<text:s/>a", " a"},
      {"a ", "a<text:s/>", "a "},
      {"a  b", "a<text:s text:c=\"2\"/>b", "a  b"},
      {"   ", "<text:s text:c=\"3\"/>", "   "},
      {"a\tb", "a<text:tab/>b", "a&#9;b"},
      {"a \tb", "a<text:s/><text:tab/>b", "a &#9;b"},
      {"a\nb\r\nc\rd", "a</text:p><text:p>b</text:p><text:p>c</text:p><text:p>d",
       "a&#10;b&#13;&#10;c&#13;d"},
      {"x\n y\n", "x</text:p><text:p><text:s/>y</text:p><text:p>", "x&#10; y&#10;"},
      {"<a & \"b\">", "&lt;a &amp; &quot;b&quot;&gt;", "&lt;a &amp; &quot;b&quot;&gt;"},
      {"a\x01"
       "b\x1f"
       "c\x7f",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\x7f",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\x7f"},
      {"Zürich €5 😀", "Zürich €5 😀", "Zürich €5 😀"},
      {"bad\xC3(\xFF\xE2\x82",
       "bad\xEF\xBF\xBD"
       "(\xEF\xBF\xBD"
       "\xEF\xBF\xBD",
       "bad\xEF\xBF\xBD"
       "(\xEF\xBF\xBD"
       "\xEF\xBF\xBD"},  // a cut sequence is one mark
      {"\xED\xA0\x80"
       "s",
       "\xEF\xBF\xBD"
       "\xEF\xBF\xBD"
       "\xEF\xBF\xBD"
       "s",
       "\xEF\xBF\xBD"
       "\xEF\xBF\xBD"
       "\xEF\xBF\xBD"
       "s"},  // an encoded surrogate
      {"n\xEF\xBF\xBEo\xEF\xBF\xBF",
       "n\xEF\xBF\xBD"
       "o\xEF\xBF\xBD",
       "n\xEF\xBF\xBD"
       "o\xEF\xBF\xBD"},  // U+FFFE, U+FFFF
      {"\xC0\xAF"
       "o",
       "\xEF\xBF\xBD"
       "\xEF\xBF\xBD"
       "o",
       "\xEF\xBF\xBD"
       "\xEF\xBF\xBD"
       "o"},  // overlong
      {"a\x01 b",
       "a\xEF\xBF\xBD"
       " b",
       "a\xEF\xBF\xBD"
       " b"},  // the mark is a character: the blank after it stays
  };
  // Attributes keep blanks but write tab, LF and CR as character references, because an XML parser
  // turns the raw characters into blanks there. CR LF is thus two references in an attribute, yet
  // a single new paragraph in a cell. Forbidden or undecodable input gives U+FFFD in both places;
  // 0x7F stays, as XML 1.0 allows it.
  for (const EscapeCase& c : cases) {
    std::string p, a;
    ods::append_xml_text(p, c.text, ods::XmlPlace::Paragraph);
    ods::append_xml_text(a, c.text, ods::XmlPlace::Attribute);
    EXPECT_EQ(p, c.paragraph) << "paragraph of [" << c.text << "]";
    EXPECT_EQ(a, c.attribute) << "attribute of [" << c.text << "]";
  }
}

// Numbers out of range are accepted, not refused: 1e400 reads as infinity and 1e-400 as 0.
// Surrounding blanks, hex, grouping commas, an exponent without digits and digits of other scripts
// are refused.
TEST(OdsReadFloat, AcceptsTheNumberGrammarOnly) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<std::string_view, double> numbers[] = {
      {"007", 7},     {"1e3", 1000},    {"-1.5", -1.5},
      {"+5", 5},      {".5", 0.5},      {"1.", 1},
      {"1E-2", 0.01}, {"inf", inf},     {"-Infinity", -inf},
      {"INF", inf},   {"1e400", inf},   {"-1e400", -inf},
      {"1e-400", 0},  {"0.000e999", 0}, {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& [text, want] : numbers) {
    const auto got = ods::read_float(text);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(*got, want) << text;
  }
  const auto nan = ods::read_float("NaN");
  ASSERT_TRUE(nan.has_value());
  // NaN is unequal even to itself, so it cannot sit in the table above.
  EXPECT_TRUE(std::isnan(*nan));
  for (std::string_view text : {"", " 5", "5 ", "TRUE", "1e", "1e+", "0x10", "1,000", "e5", ".",
                                "+", "-", "nan(1)", "infinit", "+-5", "1.2.3", "١"}) {
    EXPECT_FALSE(ods::read_float(text).has_value()) << text;
  }
}

// One table as (type, value, text) per cell.
struct Cell {
  // Empty when the cell element declares no type.
  std::string type;
  // The attribute's text as written, so "7.0" and "7" differ.
  std::string value;
  std::string text;
  // Lets EXPECT_EQ compare whole rows; PrintTo below makes a mismatch readable.
  bool operator==(const Cell&) const = default;
  friend void PrintTo(const Cell& c, std::ostream* os) {
    *os << c.type << "(" << c.value << "|" << c.text << ")";
  }
};

// What a reader makes of a paragraph: the blank elements as the characters they stand for.
std::string paragraph_text(pugi::xml_node p) {
  std::string out;
  for (pugi::xml_node n : p.children()) {
    const std::string_view name = n.name();
    if (n.type() == pugi::node_pcdata) {
      out += n.value();
    } else if (name == "text:s") {
      // OpenDocument lets text:c be left out, which means one blank.
      out.append(n.attribute("text:c").empty() ? 1 : n.attribute("text:c").as_uint(), ' ');
    } else if (name == "text:tab") {
      out += '\t';
    }
  }
  return out;
}

// A cell's paragraphs are its lines.
std::string cell_text(pugi::xml_node cell) {
  std::string out;
  for (pugi::xml_node p : cell.children("text:p")) {
    // A line break goes before each paragraph but the first, so an empty paragraph still counts:
    // "a" and then an empty one reads as "a" plus a line break. A cell without paragraphs reads as
    // an empty text.
    if (p != cell.child("text:p")) out += '\n';
    out += paragraph_text(p);
  }
  return out;
}
struct Table {
  std::string name;
  // The repeat count on the first column element, kept as text and empty when it is absent.
  std::string columns;
  std::vector<std::vector<Cell>> rows;
};

std::vector<Table> read_tables(const std::string& content) {
  pugi::xml_document doc;
  std::vector<Table> out;
  // By default pugixml drops text made only of whitespace; parse_ws_pcdata keeps it, so a blank
  // standing alone between two elements is not lost. Content that does not parse gives no tables,
  // which the callers' checks on the number of tables catch.
  if (!doc.load_buffer(content.data(), content.size(), pugi::parse_default | pugi::parse_ws_pcdata))
    return out;
  for (const pugi::xpath_node& xt : doc.select_nodes("//table:table")) {
    Table table;
    table.name = xt.node().attribute("table:name").value();
    table.columns =
        xt.node().child("table:table-column").attribute("table:number-columns-repeated").value();
    for (pugi::xml_node row : xt.node().children("table:table-row")) {
      std::vector<Cell> cells;
      for (pugi::xml_node cell : row.children("table:table-cell")) {
        Cell c;
        c.type = cell.attribute("office:value-type").value();
        // OpenDocument keeps a boolean's value in an attribute of its own.
        c.value = c.type == "boolean" ? cell.attribute("office:boolean-value").value()
                                      : cell.attribute("office:value").value();
        c.text = cell_text(cell);
        cells.push_back(std::move(c));
      }
      table.rows.push_back(std::move(cells));
    }
    out.push_back(std::move(table));
  }
  return out;
}

// The value is expected empty: a string cell holds its content in its paragraphs, and an
// office:value on it would fail the comparison.
Cell text(std::string t) { return {"string", "", std::move(t)}; }
Cell number(std::string value, std::string shown) {
  return {"float", std::move(value), std::move(shown)};
}
// A bare cell element. It is not the same as text(""), which still has the type "string".
const Cell kNoCell{"", "", ""};

// The identifier is upper case here and lower case in the batch requests; both must reach the same
// writer.
SheetsExportRequest sheets_request(const TempDir& dir, std::vector<MultiSheetData> sheets) {
  return make_sheets_request(std::move(sheets), dir.file("out.ods"), "ODS",
                             {false, true, false, true, false, true});
}

TEST(OdsPackage, MediaTypeFirstAndStoredThenManifestAndContent) {
  TempDir dir;
  RecordingEmitter app;
  auto st = export_sheets_task(app, sheets_request(dir, {sheet("S", {{"a"}})}));
  ASSERT_TRUE(st) << st.error();
  const std::string raw = read_file(dir.file("out.ods"));
  // The local header of the first entry: name at 30, no extra field, the bytes right after.
  ASSERT_GT(raw.size(), 38u + 46u);
  EXPECT_EQ(raw.substr(30, 8), "mimetype");
  // Low byte of the extra field's length. Anything but 0 would push the media type away from
  // offset 38, which is the 30-byte header plus the 8 letters of the name.
  EXPECT_EQ(raw[28], 0);
  EXPECT_EQ(raw.substr(38, 46), "application/vnd.oasis.opendocument.spreadsheet");
  const Package p = read_package(dir.file("out.ods"));
  // Fatal on a mismatch, because the entries are indexed below.
  ASSERT_EQ(p.names,
            (std::vector<std::string>{"mimetype", "META-INF/manifest.xml", "content.xml"}));
  EXPECT_EQ(p.methods[0], ZIP_CM_STORE);
  EXPECT_NE(p.bytes[1].find("manifest:full-path=\"content.xml\""), std::string::npos);
  pugi::xml_document manifest;
  EXPECT_TRUE(manifest.load_buffer(p.bytes[1].data(), p.bytes[1].size()));
}

TEST(OdsSheets, TypesNamesAndEmptySheets) {
  TempDir dir;
  RecordingEmitter app;
  auto req = sheets_request(
      dir,
      {sheet("Données & <more>",
             {{"name", "n"}, {"007", "TRUE"}, {"", "1e3"}, {"inf", "-NaN"}, {" x  y\t", "a\nb"}}),
       sheet("Second", {{"h"}, {"only"}}), sheet("No rows", {})});
  auto st = export_sheets_task(app, req);
  ASSERT_TRUE(st) << st.error();
  const auto tables = read_tables(read_package(dir.file("out.ods")).part("content.xml"));
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].name, "Données & <more>");
  EXPECT_EQ(tables[0].columns, "2");
  // A number is stored and shown in its own form, not as typed: "007" has the value 7.0 and shows
  // 7. Although read_float accepts "inf", the sheet keeps it as text, and "TRUE" is not made a
  // boolean here.
  const std::vector<std::vector<Cell>> first = {
      {text("name"), text("n")},
      {number("7.0", "7"), text("TRUE")},
      {text(""), number("1000.0", "1000")},
      {text("inf"), text("-NaN")},
      {text(" x  y\t"), text("a\nb")},
  };
  EXPECT_EQ(tables[0].rows, first);
  EXPECT_EQ(tables[1].name, "Second");
  EXPECT_EQ(tables[1].rows, (std::vector<std::vector<Cell>>{{text("h")}, {text("only")}}));
  // A sheet without rows is still a sheet, with the one empty row readers need.
  EXPECT_EQ(tables[2].name, "No rows");
  EXPECT_EQ(tables[2].columns, "1");
  EXPECT_EQ(tables[2].rows, (std::vector<std::vector<Cell>>{{kNoCell}}));
  // Progress: one per row, then the frame's closing event.
  const auto progress = app.payloads();
  ASSERT_FALSE(progress.empty());
  // 5 + 2 + 0 rows: the filler row of the empty sheet is not counted.
  EXPECT_EQ(progress.back(), R"({"current":7,"total":7,"percentage":100.0})");
}

TEST(OdsSheets, BlanksStayAsElements) {
  TempDir dir;
  RecordingEmitter app;
  auto st = export_sheets_task(app, sheets_request(dir, {sheet("S", {{"  lead", "a\tb\nc"}})}));
  ASSERT_TRUE(st) << st.error();
  // Searched as raw XML, because read_tables turns these elements back into characters and could
  // not tell them from plain blanks.
  const std::string content = read_package(dir.file("out.ods")).part("content.xml");
  EXPECT_NE(content.find("<text:p><text:s text:c=\"2\"/>lead</text:p>"), std::string::npos);
  EXPECT_NE(content.find("<text:p>a<text:tab/>b</text:p><text:p>c</text:p>"), std::string::npos);
}

TEST(OdsSheets, FailedWriteIsReported) {
  TempDir dir;
  RecordingEmitter app;
  auto req = sheets_request(dir, {sheet("S", {{"a"}})});
  req.destinationPath = dir.path().string();  // a folder cannot become a package
  auto st = export_sheets_task(app, req);
  ASSERT_FALSE(st);
  // Only the prefix is compared; the cause after it is left open.
  EXPECT_TRUE(st.error().starts_with("Failed to write ODS file: ")) << st.error();
}

BatchExportRequest batch_request(const TempDir& dir, std::vector<std::string> sources) {
  return make_batch_request(std::move(sources), dir.file("out.ods"), "ods",
                            {false, true, false, true, false, true});
}

TEST(OdsBatch, AllSourcesInOneSheetWithTypedCells) {
  TempDir dir;
  write_file(dir.file("a.csv"), "id,v,w\n7,1.5,x y\n007,true,\"q\"\"\"\n");
  // The workbook's 007 is a text cell, to set against the untyped 007 in the CSV source.
  ASSERT_TRUE(export_excel({{"id", "v", "w"}, {"007", "", "=1+1"}}, dir.file("b.xlsx")));
  RecordingEmitter app;
  auto st = export_batch_task(app, batch_request(dir, {dir.file("a.csv"), dir.file("b.xlsx")}));
  ASSERT_TRUE(st) << st.error();
  const auto tables = read_tables(read_package(dir.file("out.ods")).part("content.xml"));
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].name, "Exported Data");
  // Header, two CSV rows and one workbook row: the second source's header is not repeated.
  ASSERT_EQ(tables[0].rows.size(), 4u);
  EXPECT_EQ(tables[0].rows[0], (std::vector<Cell>{text("id"), text("v"), text("w")}));
  EXPECT_EQ(tables[0].rows[1],
            (std::vector<Cell>{number("7.0", "7"), number("1.5", "1.5"), text("x y")}));
  // CSV cells carry no type, so 007 is read as a number and loses its zeros.
  EXPECT_EQ(tables[0].rows[2][0], number("7.0", "7"));
  // Inside a quoted CSV field a doubled quote stands for one, so the field ends in a single quote
  // mark.
  EXPECT_EQ(tables[0].rows[2][2], text("q\""));
  // From the workbook: a text 007 stays text, and the empty cell (null) is an empty text cell.
  ASSERT_EQ(tables[0].rows[3].size(), 3u);
  EXPECT_EQ(tables[0].rows[3][0], text("007"));
  EXPECT_EQ(tables[0].rows[3][1], text(""));
}

TEST(OdsBatch, EveryRowDroppedStillWritesTheSheet) {
  TempDir dir;
  write_file(dir.file("a.csv"), "only,a,header\n");
  auto req = batch_request(dir, {dir.file("a.csv")});
  // The source has a header and nothing else, so dropping it leaves no row to write.
  req.options.includeHeader = false;
  RecordingEmitter app;
  auto st = export_batch_task(app, req);
  ASSERT_TRUE(st) << st.error();
  const auto tables = read_tables(read_package(dir.file("out.ods")).part("content.xml"));
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].name, "Exported Data");
  // The same filler row that the sheets path gives a sheet without rows.
  EXPECT_EQ(tables[0].rows, (std::vector<std::vector<Cell>>{{kNoCell}}));
}

TEST(OdsBatch, SourceErrorLeavesTheFileEmpty) {
  TempDir dir;
  write_file(dir.file("a.csv"), "a,b\n1,2\n");
  // The readable source comes first and the missing one second, so the rows of a.csv must not
  // survive in a partly written package.
  auto req = batch_request(dir, {dir.file("a.csv"), dir.file("missing.csv")});
  RecordingEmitter app;
  auto st = export_batch_task(app, req);
  ASSERT_FALSE(st);
  EXPECT_EQ(read_file(dir.file("out.ods")), "");
}

}  // namespace
}  // namespace ll::exports
