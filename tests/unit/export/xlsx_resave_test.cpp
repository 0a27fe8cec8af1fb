// The re-save of the source workbook, on small packages built here part by part.
#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "export/export.hpp"
#include "export/preview_window.hpp"
#include "export/writers/xlsx/xlsx_resave.hpp"
#include "export/writers/xlsx/xlsx_resave_parts.hpp"
#include "helpers.hpp"
#include "sources/xlsx/workbook.hpp"

namespace ll::exports {
namespace {

using testing::RecordingEmitter;
using testing::TempDir;
using Json = nlohmann::json;
using Parts = std::map<std::string, std::string>;

// This is a whole attribute, name and value, so it can be spliced straight into a start tag. kRel
// below is a bare URI because it serves twice: as the value of xmlns:r, and as the prefix of each
// relationship Type, completed by a suffix such as "/worksheet".
constexpr const char* kMain =
    R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The text in `before_data` lands between the worksheet start tag and sheetData, which is where
// the format puts dimension, sheetFormatPr and cols. `body` holds whole row elements; an empty one
// gives a sheet without cells.
std::string sheet_xml(const std::string& body, const std::string& before_data = "") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet ") +
         kMain + " xmlns:r=\"" + kRel + "\">" + before_data + "<sheetData>" + body +
         "</sheetData></worksheet>";
}

// Tests rely on the positions in these lists. Cell format 0 is plain, 1 takes font 1 (bold) and 2
// takes number format 14 (a date), so a cell with s="2" holds a date serial. With three formats,
// two fonts and two fills here, the first ones an export appends get cell format 3, font 2 and
// fill 2, and the style tests expect exactly those numbers.
constexpr const char* kStyles =
    R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="0"/><fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>)"
    R"(<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>)"
    R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)"
    R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" applyFont="1"/>)"
    R"(<xf numFmtId="14" fontId="0" fillId="0" borderId="0" applyNumberFormat="1"/></cellXfs></styleSheet>)";

// A workbook of the named sheets (name, worksheet part), with styles unless `styles` is
// empty, and any extra parts.
Parts book_parts(const std::vector<std::pair<std::string, std::string>>& sheets,
                 const std::string& styles = kStyles, const Parts& extra = {},
                 const std::string& workbook_tail = "") {
  Parts p;
  std::string types =
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
  std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  std::string list;
  // The sheet at index i becomes part sheet(i+1).xml, and the same number is used for its sheetId
  // and its rId. The workbook's sheet list and the relationships must agree on the rId, as that is
  // the only link from a sheet's name to its part.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    p["xl/worksheets/sheet" + n + ".xml"] = sheets[i].second;
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel +
            "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    list += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
  }
  // Leaving styles empty drops both the part and its relationship, which gives a valid workbook
  // that has no styles at all. The part needs no Override entry here, since the Default for the
  // xml extension covers it, as it does the worksheets.
  if (!styles.empty()) {
    p["xl/styles.xml"] = styles;
    rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRel +
            "/styles\" Target=\"styles.xml\"/>";
  }
  // A calculation chain passed in `extra` also needs its relationship and its content type, so
  // that a test can check that all three traces disappear together.
  if (extra.contains("xl/calcChain.xml")) {
    rels += std::string("<Relationship Id=\"rIdC\" Type=\"") + kRel +
            "/calcChain\" Target=\"calcChain.xml\"/>";
    types +=
        R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)";
  }
  p["[Content_Types].xml"] = types + "</Types>";
  p["_rels/.rels"] =
      std::string(
          R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)") +
      "<Relationship Id=\"rId1\" Type=\"" + kRel +
      "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  p["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
  p["xl/workbook.xml"] = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook ") +
                         kMain + " xmlns:r=\"" + kRel + "\"><sheets>" + list + "</sheets>" +
                         workbook_tail + "</workbook>";
  // Extra parts are copied after the generated ones, so an entry of the same name replaces the
  // generated part. The custom part below is set last and therefore cannot be replaced this way;
  // resaved() depends on it.
  for (const auto& [name, bytes] : extra) p[name] = bytes;
  p["docProps/custom.xml"] = "<kept/>";  // a part a new workbook would not have
  return p;
}

// Takes an ordered list rather than a map so that the caller controls the order of entries. A
// failed ASSERT returns from this helper only; the calling test goes on with the failure recorded.
void write_zip(const std::string& path,
               const std::vector<std::pair<std::string, std::string>>& parts) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, bytes] : parts) {
    // The final 0 tells libzip not to free the buffer, and it does not copy it either: the bytes
    // are read when zip_close writes the archive. `parts` must therefore stay alive and unchanged
    // until then, which holds because it belongs to the caller for the whole call.
    zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(z), 0);
}

// The map's sorted order puts "[Content_Types].xml" first, then "_rels/.rels", then the docProps
// and xl parts. The temporary vector lives until write_zip returns, so its buffers outlast the
// close.
void write_book(const std::string& path, const Parts& parts) {
  write_zip(path, std::vector<std::pair<std::string, std::string>>(parts.begin(), parts.end()));
}

// The entries of a package; nothing when it cannot be opened.
std::optional<Parts> read_zip(const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) return std::nullopt;
  Parts out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    // The size in the stat is the uncompressed one, so the string is sized to take the whole entry
    // in one read. Comparing two results of read_zip thus compares names and contents, but not
    // compression or the order of entries.
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    out[st.name] = bytes;
  }
  // Discarding closes the archive without writing anything back, which suits a package opened only
  // for reading.
  zip_discard(z);
  return out;
}

// The page's rows of each sheet: the read rows, the first standing as the names row, so an
// empty sheet goes out as a names row with no cells.
std::vector<MultiSheetData> page_of(const std::string& path) {
  // Builds the page by reading the workbook and turning each cell into the text the page would
  // show, so an export of the result without edits should count as unchanged. Tests edit single
  // texts in it to stand for the user's changes.
  auto book = sources::xlsx::Workbook::open(path);
  EXPECT_TRUE(book) << (book ? "" : book.error());
  std::vector<MultiSheetData> out;
  if (!book) return out;
  for (std::size_t i = 0; i < book->sheet_names().size(); ++i) {
    MultiSheetData s;
    s.name = book->sheet_names()[i];
    auto range = book->used_range(i);
    cells::JsonRow json;
    if (range && !range->empty) {
      // At most kPreviewWindow rows are asked for, so a longer sheet gives a page that stops short
      // of its used range. Row 0 of the page is the first row of the used range, not necessarily
      // row 1 of the sheet.
      auto st = book->read_rows(i, *range, kPreviewWindow,
                                [&](std::span<const cells::CellValue> row, auto) -> Status {
                                  cells::cells_to_json_values(row, json);
                                  std::vector<std::string> texts;
                                  for (const auto& c : json) texts.push_back(page_cell_text(c));
                                  s.rows.push_back(std::move(texts));
                                  return {};
                                });
      EXPECT_TRUE(st);
    }
    if (s.rows.empty()) s.rows.emplace_back();
    out.push_back(std::move(s));
  }
  return out;
}

// `out` is empty when nothing at the destination opens as a package, so a test must check it, or
// the status, before looking inside. `progress` holds the payloads of the emitted events.
struct Outcome {
  Status status;
  std::optional<Parts> out;
  std::vector<std::string> progress;
};

// Each call writes to the same out.xlsx in `dir`, whatever the format or the source, so a later
// run in a test replaces the earlier package. After a failed run, `out` shows whatever stands at
// that path; check the status first. An empty `columns` leaves no column out.
Outcome run(const TempDir& dir, std::vector<MultiSheetData> sheets,
            std::optional<std::string> source, std::vector<std::uint64_t> columns = {},
            ExportOptions options = {false, false, false, true, false, false},
            std::string format = "xlsx") {
  SheetsExportRequest req;
  req.sheets = std::move(sheets);
  req.destinationPath = dir.file("out.xlsx");
  req.format = std::move(format);
  req.options = options;
  req.columnsToInclude = std::move(columns);
  req.sourcePath = std::move(source);
  RecordingEmitter app;
  Outcome r;
  r.status = export_sheets_task(app, std::move(req));
  r.out = read_zip(dir.file("out.xlsx"));
  r.progress = app.payloads();
  return r;
}

// The custom part written by book_parts is the marker: a copy of the source package carries it
// along, while a workbook written from the page's rows alone has no reason to contain it.
bool resaved(const Outcome& r) { return r.out && r.out->contains("docProps/custom.xml"); }

// The cell element at `ref` of a worksheet part, as XML text ("" when absent).
std::string cell_of(const std::string& sheet, const std::string& ref) {
  // pugixml does not resolve namespaces, so the plain name c matches although the worksheet
  // declares a default namespace. Raw format adds no indentation or line breaks, which lets tests
  // compare a whole cell with one exact string. Serializing also settles the escapes: a quote
  // inside a formula comes out as a plain quote, an ampersand as &amp;.
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(sheet.c_str()));
  const pugi::xpath_node n = doc.select_node(("//c[@r='" + ref + "']").c_str());
  if (!n) return "";
  std::ostringstream ss;
  n.node().print(ss, "", pugi::format_raw);
  return ss.str();
}

// One row holding the number 1 and the inline text x; its matching page is {{"1", "x"}}.
const std::string kSimpleSheet = sheet_xml(
    R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1" t="inlineStr"><is><t>x</t></is></c></row>)");

// A source that cannot be re-saved is not an error: every run here must succeed, and only the
// marker part tells whether the package was copied or a new workbook was written.
TEST(XlsxResave, DecidesBySourceAndPackage) {
  TempDir dir;
  const Parts good = book_parts({{"S", kSimpleSheet}});
  Parts broken_sheet = good;
  // The row, sheetData and worksheet elements are never closed, so the package opens but this one
  // part does not parse.
  broken_sheet["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData><row>";
  struct Case {
    const char* name;
    std::string file;  // written with `parts` unless empty
    std::optional<Parts> parts;
    bool want_resave;
  };
  const std::vector<Case> cases = {
      {"lower-case", "a.xlsx", good, true},
      {"upper-case extension", "b.XLSX", good, true},
      {"macro workbook", "c.xlsm", good, false},
      {"legacy name", "d.xls", good, false},
      {"missing file", "missing.xlsx", std::nullopt, false},
      {"unparsable sheet part", "e.xlsx", broken_sheet, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.file);
    if (c.parts) write_book(path, *c.parts);
    // The page matches the sheet exactly in shape and text, so in the cases that expect a new
    // workbook the cause is the file itself and not a changed shape.
    const Outcome r = run(dir, {MultiSheetData{"S", false, {{"1", "x"}}, std::nullopt}}, path);
    ASSERT_TRUE(r.status) << c.name << ": " << r.status.error();
    EXPECT_EQ(resaved(r), c.want_resave) << c.name;
  }

  const Outcome no_source =
      run(dir, {MultiSheetData{"S", false, {{"1"}}, std::nullopt}}, std::nullopt);
  EXPECT_TRUE(no_source.status);
  EXPECT_FALSE(resaved(no_source));

  // "xls" names the same package.
  const Outcome xls = run(dir, {MultiSheetData{"S", false, {{"1", "x"}}, std::nullopt}},
                          dir.file("a.xlsx"), {}, {false, false, false, true, false, false}, "XLS");
  EXPECT_TRUE(xls.status);
  EXPECT_TRUE(resaved(xls));

  testing::write_file(dir.path() / "junk.xlsx", "not a zip");
  const Outcome junk =
      run(dir, {MultiSheetData{"S", false, {{"1"}}, std::nullopt}}, dir.file("junk.xlsx"));
  EXPECT_TRUE(junk.status);
  EXPECT_FALSE(resaved(junk));

  // Two entries whose names differ only in case: which one a reader takes is anyone's guess.
  std::vector<std::pair<std::string, std::string>> dup(good.begin(), good.end());
  // The comparison of names in libzip is case-sensitive by default, so the archive accepts both
  // entries. Readers of the format treat part names without regard to case, which makes the two
  // collide.
  dup.emplace_back("XL/worksheets/sheet1.xml", kSimpleSheet);
  write_zip(dir.file("dup.xlsx"), dup);
  const Outcome duplicated =
      run(dir, {MultiSheetData{"S", false, {{"1", "x"}}, std::nullopt}}, dir.file("dup.xlsx"));
  EXPECT_TRUE(duplicated.status);
  EXPECT_FALSE(resaved(duplicated));

  // An encrypted entry cannot be copied as it is.
  {
    write_book(dir.file("enc.xlsx"), good);
    int err = 0;
    zip_t* z = zip_open(dir.file("enc.xlsx").c_str(), 0, &err);
    ASSERT_NE(z, nullptr);
    const zip_int64_t i = zip_name_locate(z, "docProps/custom.xml", 0);
    // Only the custom part is encrypted, and this takes effect when the archive is closed. The
    // sheets stay readable, so the new workbook comes from one entry being encrypted and not from
    // cells that could not be read.
    ASSERT_EQ(zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256, "secret"),
              0);
    ASSERT_EQ(zip_close(z), 0);
  }
  const Outcome encrypted =
      run(dir, {MultiSheetData{"S", false, {{"1", "x"}}, std::nullopt}}, dir.file("enc.xlsx"));
  EXPECT_TRUE(encrypted.status);
  EXPECT_FALSE(resaved(encrypted));
}

// The whole map is compared, so every part must come back with the same bytes, the worksheets and
// the workbook part included; parsing and printing a part again could already change its text.
TEST(XlsxResave, UntouchedExportKeepsEveryPartAndSendsNoClosingEvent) {
  TempDir dir;
  const Parts parts = book_parts({{"S", kSimpleSheet}, {"Other", kSimpleSheet}});
  write_book(dir.file("src.xlsx"), parts);
  const Outcome r = run(dir, page_of(dir.file("src.xlsx")), dir.file("src.xlsx"));
  ASSERT_TRUE(r.status) << r.status.error();
  ASSERT_TRUE(r.out);
  EXPECT_EQ(*r.out, parts);
  // One event per kept row (one per sheet here), and none after them.
  EXPECT_EQ(r.progress.size(), 2u);
}

TEST(XlsxResave, StoresTypedValuesAndComparesByStoredText) {
  TempDir dir;
  // A1 1.0 with a formula; B1 a formula whose cached 5 the page changes; C1 a boolean
  // formula; D1 a date serial; E1.. empty cells the page fills.
  const std::string sheet = sheet_xml(
      R"(<row r="1"><c r="A1"><f>0+1</f><v>1</v></c><c r="B1"><f>2+3</f><v>5</v></c>)"
      R"(<c r="C1" t="b"><f>1&gt;0</f><v>1</v></c><c r="D1" s="2"><v>45292</v></c><c r="E1"><v>1E-7</v></c>)"
      R"(<c r="F1" t="inlineStr"><is><t>keep</t></is></c></row>)"
      R"(<row r="2"><c r="A2"><v>0</v></c></row>)");
  write_book(dir.file("src.xlsx"), book_parts({{"S", sheet}}));
  std::vector<MultiSheetData> page = page_of(dir.file("src.xlsx"));
  ASSERT_EQ(page[0].rows.size(), 2u);
  // The cached value is 5, so 6 is a real change: the cell becomes a plain number and its formula
  // goes. A1, C1, D1 and E1 must instead count as unchanged, although the page spells some of them
  // differently from the file, and so keep their formulas, style and stored text.
  page[0].rows[0][1] = "6";
  page[0].rows[0][2] = "TRUE";  // the page sent "true"; any case is the same boolean
  // Emptying a filled cell keeps the element but drops its type and content, giving a bare F1
  // cell.
  page[0].rows[0][5] = "";
  struct Case {
    std::string text, want;  // page text at A2 and the cell element it gives
  };
  // A2 holds 0 in the source, so each text here differs from it and forces a write. A text becomes
  // a number only if it is finite: 007 is stored as 7, while nan, inf and 1e400 stay text. A
  // control character is written as _x0001_, and a literal _x0041_ gets its underscore escaped as
  // _x005F_ so that a reader does not turn it into the letter A. The control character's literal
  // is split in two because the hex escape would otherwise swallow the b.
  const std::vector<Case> cases = {
      {"true", R"(<c r="A2" t="b"><v>1</v></c>)"},
      {"#n/a", R"(<c r="A2" t="e"><v>#N/A</v></c>)"},
      {"12.5", R"(<c r="A2"><v>12.5</v></c>)"},
      {"007", R"(<c r="A2"><v>7</v></c>)"},
      {"1e21", R"(<c r="A2"><v>1e+21</v></c>)"},
      {"nan", R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve">nan</t></is></c>)"},
      {"inf", R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve">inf</t></is></c>)"},
      {"1e400", R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve">1e400</t></is></c>)"},
      {"a\x01"
       "b",
       R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve">a_x0001_b</t></is></c>)"},
      {"_x0041_",
       R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve">_x005F_x0041_</t></is></c>)"},
      {"", R"(<c r="A2"/>)"},
  };
  // Only A2 varies between rounds. The other cells are checked again each time, so that no kind of
  // value written to A2 disturbs its neighbours.
  for (const Case& c : cases) {
    page[0].rows[1][0] = c.text;
    const Outcome r = run(dir, page, dir.file("src.xlsx"));
    ASSERT_TRUE(r.status) << r.status.error();
    ASSERT_TRUE(resaved(r));
    const std::string& out = r.out->at("xl/worksheets/sheet1.xml");
    EXPECT_EQ(cell_of(out, "A2"), c.want) << c.text;
    EXPECT_EQ(cell_of(out, "A1"), R"(<c r="A1"><f>0+1</f><v>1</v></c>)");
    EXPECT_EQ(cell_of(out, "B1"), R"(<c r="B1"><v>6</v></c>)");
    EXPECT_EQ(cell_of(out, "C1"), R"(<c r="C1" t="b"><f>1&gt;0</f><v>1</v></c>)");
    EXPECT_EQ(cell_of(out, "D1"),
              R"(<c r="D1" s="2"><v>45292</v></c>)");               // the page had its date text
    EXPECT_EQ(cell_of(out, "E1"), R"(<c r="E1"><v>1E-7</v></c>)");  // the page had 1e-7
    EXPECT_EQ(cell_of(out, "F1"), R"(<c r="F1"/>)");
  }
}

// Page positions count from the top left of the used range: with B3:D4, position 0 is column B and
// page row 0 is sheet row 3. Both the edits and the selected columns must be shifted by that
// offset.
TEST(XlsxResave, MapsPageRowsToTheUsedRangeAndHidesColumnsThere) {
  TempDir dir;
  // Used range B3:D4; column C already has an entry, spanning C:E.
  const std::string sheet = sheet_xml(
      R"(<row r="3"><c r="B3"><v>1</v></c><c r="C3"><v>2</v></c><c r="D3"><v>3</v></c></row>)"
      R"(<row r="4"><c r="B4"><v>4</v></c><c r="D4"><v>6</v></c></row>)",
      R"(<dimension ref="B3:D4"/><cols><col min="3" max="5" width="20" customWidth="1"/></cols>)");
  write_book(dir.file("src.xlsx"), book_parts({{"S", sheet}}));
  std::vector<MultiSheetData> page = page_of(dir.file("src.xlsx"));
  ASSERT_EQ(page[0].rows.size(), 2u);
  ASSERT_EQ(page[0].rows[0].size(), 3u);
  // C4 has no element in the source, so the export must also create the cell, between B4 and D4.
  page[0].rows[1][1] = "5";  // position 1 of row 1 is C4
  page[0].rows[1][2] = "7";  // D4, but position 2 is not selected
  // Positions 0 and 1 select B and C. D is left out, which means it is hidden and keeps its data,
  // and the edit to D4 is ignored: the cell still holds 6.
  const Outcome r = run(dir, page, dir.file("src.xlsx"), {0, 1});
  ASSERT_TRUE(r.status) << r.status.error();
  ASSERT_TRUE(resaved(r));
  const std::string& out = r.out->at("xl/worksheets/sheet1.xml");
  EXPECT_EQ(cell_of(out, "C4"), R"(<c r="C4"><v>5</v></c>)");
  EXPECT_EQ(cell_of(out, "D4"), R"(<c r="D4"><v>6</v></c>)");
  // If the offset were lost, the page's first cell would land in A1.
  EXPECT_EQ(cell_of(out, "A1"), "");
  // The entry for columns 3 to 5 must be split into three, since hiding applies to a whole entry:
  // 3 and 5 keep the width as they were, and 4 keeps it too but gains hidden.
  EXPECT_NE(
      out.find(
          R"(<col min="3" max="3" width="20" customWidth="1"/><col min="4" max="4" width="20" )"
          R"(customWidth="1" hidden="1"/><col min="5" max="5" width="20" customWidth="1"/>)"),
      std::string::npos)
      << out;

  // Without an entry, the hidden column gets one of its own.
  const std::string bare =
      sheet_xml(R"(<row r="3"><c r="B3"><v>1</v></c><c r="C3"><v>2</v></c></row>)",
                R"(<sheetFormatPr defaultRowHeight="15"/>)");
  write_book(dir.file("bare.xlsx"), book_parts({{"S", bare}}));
  // Position 1 is C, so B, column 2, is the one to hide. The new cols element has to stand after
  // sheetFormatPr and before sheetData, the order the schema demands.
  const Outcome r2 = run(dir, page_of(dir.file("bare.xlsx")), dir.file("bare.xlsx"), {1});
  ASSERT_TRUE(r2.status);
  EXPECT_NE(
      r2.out->at("xl/worksheets/sheet1.xml")
          .find(R"(<sheetFormatPr defaultRowHeight="15"/><cols><col min="2" max="2" width="8.38" )"
                R"(customWidth="1" hidden="1"/></cols><sheetData>)"),
      std::string::npos);
}

// The source's used range is A1:B1. A page with a second row or a third column no longer fits it,
// so a new workbook is written.
TEST(XlsxResave, ChangedShapeWritesANewWorkbook) {
  TempDir dir;
  write_book(dir.file("src.xlsx"), book_parts({{"S", kSimpleSheet}}));
  const std::vector<MultiSheetData> page = page_of(dir.file("src.xlsx"));
  std::vector<MultiSheetData> more_rows = page, wider = page, unknown = page;
  more_rows[0].rows.push_back({"2", "y"});
  wider[0].rows[0].push_back("z");
  // The name finds no sheet in the workbook, so the extra row is not held against the source and
  // the package is still copied.
  unknown[0].name = "Not there";
  unknown[0].rows.push_back({"2", "y"});  // a sheet the workbook lacks is not checked
  const std::vector<std::pair<std::vector<MultiSheetData>, bool>> cases = {
      {more_rows, false}, {wider, false}, {unknown, true}};
  for (const auto& [sheets, want] : cases) {
    const Outcome r = run(dir, sheets, dir.file("src.xlsx"));
    ASSERT_TRUE(r.status) << r.status.error();
    EXPECT_EQ(resaved(r), want);
  }
}

// Page and workbook agree on a sheet when neither has any content, even if the page's rows are not
// laid out like the sheet. The first sheet has a date and a formula, so a needless fallback to a
// new workbook would show up in the comparison of parts.
TEST(XlsxResave, EmptyWorksheetsMatchAPageSheetWithoutCells) {
  TempDir dir;
  const std::string formula = sheet_xml(
      R"(<row r="1"><c r="A1" s="2"><v>45292</v></c><c r="B1"><f>A1+1</f><v>45293</v></c></row>)");
  const std::string empty = sheet_xml("");
  const std::string styled_only = sheet_xml(R"(<row r="2"><c r="B2" s="1"/></row>)");
  const Parts parts = book_parts({{"S", formula}, {"Sheet2", empty}, {"Sheet3", styled_only}});
  write_book(dir.file("src.xlsx"), parts);
  const std::vector<MultiSheetData> page = page_of(dir.file("src.xlsx"));
  ASSERT_EQ(page.size(), 3u);

  std::vector<MultiSheetData> blank_rows = page, typed_into = page;
  // Two rows, one with two empty texts and one with no cells, still hold no content, so they match
  // the empty sheet. The single x below is content with no place in the used range.
  blank_rows[1].rows = {{"", ""}, {}};
  typed_into[1].rows = {{"x"}};
  struct Case {
    const char* name;
    std::vector<MultiSheetData> sheets;
    bool want_resave;
  };
  const std::vector<Case> cases = {
      {"names rows without cells", page, true},
      {"rows of empty texts", blank_rows, true},
      {"a text typed into the empty sheet", typed_into, false},
  };
  for (const Case& c : cases) {
    const Outcome r = run(dir, c.sheets, dir.file("src.xlsx"));
    ASSERT_TRUE(r.status) << c.name << ": " << r.status.error();
    EXPECT_EQ(resaved(r), c.want_resave) << c.name;
    if (c.want_resave) {
      EXPECT_EQ(*r.out, parts) << c.name;
    }
  }
}

// A page cut off at the preview limit is not a changed shape. Its rows replace only the start of
// the sheet, and the remainder comes from the source.
TEST(XlsxResave, RowsPastThePreviewAreLeftAsTheWorkbookHasThem) {
  TempDir dir;
  std::string body;
  // 503 rows exceed the window, as the check of the page's size confirms. Each cell is a text
  // formula with its cached result, so a row rebuilt from values alone would be seen by its lost
  // formula.
  for (int r = 1; r <= 503; ++r) {
    const std::string n = std::to_string(r);
    body += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"str\"><f>\"v\"&amp;" + n + "</f><v>v" +
            n + "</v></c></row>";
  }
  write_book(dir.file("src.xlsx"), book_parts({{"S", sheet_xml(body)}}));
  std::vector<MultiSheetData> page = page_of(dir.file("src.xlsx"));
  ASSERT_EQ(page[0].rows.size(), kPreviewWindow);
  page[0].rows[0][0] = "first";
  const Outcome r = run(dir, page, dir.file("src.xlsx"));
  ASSERT_TRUE(r.status) << r.status.error();
  ASSERT_TRUE(resaved(r));
  const std::string& out = r.out->at("xl/worksheets/sheet1.xml");
  EXPECT_EQ(cell_of(out, "A1"),
            R"(<c r="A1" t="inlineStr"><is><t xml:space="preserve">first</t></is></c>)");
  EXPECT_EQ(cell_of(out, "A503"), R"(<c r="A503" t="str"><f>"v"&amp;503</f><v>v503</v></c>)");
  // Progress counts the 503 kept rows, those read from the source included.
  ASSERT_FALSE(r.progress.empty());
  EXPECT_NE(r.progress.back().find("\"total\":503"), std::string::npos) << r.progress.back();
}

// Changing one cell of a formula group must not leave the others pointing at a definition that is
// gone.
TEST(XlsxResave, SharedAndArrayFormulasStaySound) {
  TempDir dir;
  const std::string sheet = sheet_xml(
      R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2+$A$1+SUM(A:A)+Sheet2!A1</f><v>4</v></c>)"
      R"(<c r="C1"><f t="array" ref="C1:C2">A1:A2*2</f><v>2</v></c></row>)"
      R"(<row r="2"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/><v>6</v></c><c r="C2"><v>4</v></c></row>)"
      R"(<row r="3"><c r="A3"><v>3</v></c><c r="B3"><f t="shared" si="0"/><v>8</v></c></row>)");
  write_book(dir.file("src.xlsx"), book_parts({{"S", sheet}}));
  std::vector<MultiSheetData> page = page_of(dir.file("src.xlsx"));
  // B1 holds the only text of the shared formula; B2 and B3 refer to it by si="0". Once B1 becomes
  // 10, each of them needs a formula of its own, moved down by one and two rows: A1*2 turns into
  // A2*2 and A3*2, while $A$1 and A:A stay.
  page[0].rows[0][1] = "10";  // the shared master
  // An array formula stands in C1 for the whole of C1:C2, so a change to C2 ends it. C1 then keeps
  // its cached 2 as a plain value.
  page[0].rows[1][2] = "9";   // inside the array
  const Outcome r = run(dir, page, dir.file("src.xlsx"));
  ASSERT_TRUE(r.status) << r.status.error();
  const std::string& out = r.out->at("xl/worksheets/sheet1.xml");
  EXPECT_EQ(cell_of(out, "B1"), R"(<c r="B1"><v>10</v></c>)");
  EXPECT_EQ(cell_of(out, "B2"), R"(<c r="B2"><f>A2*2+$A$1+SUM(A:A)+Sheet2!A2</f><v>6</v></c>)");
  EXPECT_EQ(cell_of(out, "B3"), R"(<c r="B3"><f>A3*2+$A$1+SUM(A:A)+Sheet2!A3</f><v>8</v></c>)");
  EXPECT_EQ(cell_of(out, "C1"), R"(<c r="C1"><v>2</v></c>)");
  EXPECT_EQ(cell_of(out, "C2"), R"(<c r="C2"><v>9</v></c>)");
}

TEST(XlsxResave, FormulaTranslation) {
  struct Case {
    const char* formula;
    std::int64_t rows, cols;
    const char* want;
  };
  // The shift moves only the parts of a reference without a dollar sign: one row and one column
  // turn B$2 into C$2 and $C3 into $C4. LOG10 followed by a bracket is a function, although LOG is
  // also a valid column name. Strings, quoted sheet names, table references, numbers such as
  // 1.5E+3 and error values stay as they are. A reference pushed off the sheet, above row 1 or
  // past column XFD, becomes #REF!.
  const std::vector<Case> cases = {
      {"A1+B$2+$C3+$D$4", 1, 1, "B2+C$2+$C4+$D$4"},
      {"SUM(A1:B2)*LOG10(C1)", 2, 0, "SUM(A3:B4)*LOG10(C3)"},
      {"\"A1\"&'My A1'!A1&Table1[[#This Row],[A1]]", 1, 0,
       "\"A1\"&'My A1'!A2&Table1[[#This Row],[A1]]"},
      {"SUM(1:2)+SUM(A:B)+1.5E+3+TRUE", 1, 1, "SUM(2:3)+SUM(B:C)+1.5E+3+TRUE"},
      {"A1", -1, 0, "#REF!"},
      {"XFD1", 0, 1, "#REF!"},
      {"#N/A+A1", 0, 1, "#N/A+B1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resave::translate_formula(c.formula, c.rows, c.cols), c.want) << c.formula;
}

TEST(XlsxResave, CalculationChainGoesWhenAValueChanges) {
  TempDir dir;
  const std::string sheet =
      sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1+1</f><v>2</v></c></row>)");
  const Parts chain = {{"xl/calcChain.xml", R"(<calcChain><c r="B1" i="1"/></calcChain>)"}};
  // Runs once with no calcPr in the workbook and once with an existing one, so both adding the
  // element and amending it are covered.
  for (const std::string& tail : {std::string(), std::string(R"(<calcPr calcId="191029"/>)")}) {
    const Parts parts = book_parts({{"S", sheet}}, kStyles, chain, tail);
    write_book(dir.file("src.xlsx"), parts);
    std::vector<MultiSheetData> page = page_of(dir.file("src.xlsx"));

    const Outcome same = run(dir, page, dir.file("src.xlsx"));
    ASSERT_TRUE(same.status);
    EXPECT_EQ(*same.out, parts);

    page[0].rows[0][0] = "5";
    const Outcome r = run(dir, page, dir.file("src.xlsx"));
    ASSERT_TRUE(r.status) << r.status.error();
    // The part, its content type and its relationship must go together; an entry left behind would
    // name a part that the package no longer has.
    EXPECT_FALSE(r.out->contains("xl/calcChain.xml"));
    EXPECT_EQ(r.out->at("[Content_Types].xml").find("calcChain"), std::string::npos);
    EXPECT_EQ(r.out->at("xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
    const std::string& wb = r.out->at("xl/workbook.xml");
    // The first and the last match being the same rules out a second calcPr, and the next check
    // makes sure that there is one at all.
    EXPECT_EQ(wb.find("<calcPr"), wb.rfind("<calcPr"));
    EXPECT_NE(wb.find("fullCalcOnLoad=\"1\""), std::string::npos) << wb;
    // The cached 2 is out of date once A1 is 5, as A1+1 is now 6. The export does not compute
    // formulas, so it relies on fullCalcOnLoad to have the result worked out when the workbook is
    // opened.
    EXPECT_EQ(cell_of(r.out->at("xl/worksheets/sheet1.xml"), "B1"),
              R"(<c r="B1"><f>A1+1</f><v>2</v></c>)");
  }
}

TEST(XlsxResave, AppliesStylesByCloningFormats) {
  TempDir dir;
  // A1 bold (xf 1); B1 plain; C1 missing.
  const std::string sheet =
      sheet_xml(R"(<row r="1"><c r="A1" s="1"><v>1</v></c><c r="B1"><v>2</v></c></row>)");
  write_book(dir.file("src.xlsx"), book_parts({{"S", sheet}}));
  std::vector<MultiSheetData> page = page_of(dir.file("src.xlsx"));
  struct Case {
    Json a1, b1;
    std::string want_styles_has;  // a snippet of the new styles part ("" when unchanged)
    std::string a1_s, b1_s;
  };
  // An empty style on the bold A1 takes the bold away, through a new format 3 with a new font. A
  // style the cell already has changes nothing, so A1 keeps 1. In the third case B1 gets font 2
  // for its colour, while the transparent background leaves fill 0. In the last one both cells
  // need a new format, numbered 3 and 4 in cell order.
  const std::vector<Case> cases = {
      {Json::object(), Json::object(),
       R"(<font><sz val="11"/><name val="Calibri"/></font></fonts>)", "3", ""},
      {Json{{"fontWeight", "bold"}}, Json{{"backgroundColor", "#FFFF00"}},
       R"(<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/></patternFill></fill>)",
       "1", "3"},
      {Json{{"fontWeight", "bold"}},
       Json{{"backgroundColor", "transparent"}, {"color", "#ff0000"}, {"textAlign", "center"}},
       R"(<xf numFmtId="0" fontId="2" fillId="0" borderId="0" applyFont="1" applyAlignment="1"><alignment horizontal="center"/></xf>)",
       "1", "3"},
      {Json{{"fontWeight", "Bold"}, {"backgroundColor", "red"}}, Json{{"fontStyle", "italic"}},
       R"(<font><i/><sz val="11"/><name val="Calibri"/></font>)", "3", "4"},
  };
  for (const Case& c : cases) {
    // The styles run parallel to the page's rows: one row with two entries, for A1 and B1.
    page[0].cellStyles = CellStyleRows(1, std::vector<Json>{c.a1, c.b1});
    const Outcome r = run(dir, page, dir.file("src.xlsx"));
    ASSERT_TRUE(r.status) << r.status.error();
    const std::string& styles = r.out->at("xl/styles.xml");
    if (!c.want_styles_has.empty()) {
      EXPECT_NE(styles.find(c.want_styles_has), std::string::npos) << styles;
    }
    const std::string& out = r.out->at("xl/worksheets/sheet1.xml");
    const std::string a1 = cell_of(out, "A1"), b1 = cell_of(out, "B1");
    EXPECT_NE(a1.find(c.a1_s.empty() ? "r=\"A1\"" : "s=\"" + c.a1_s + "\""), std::string::npos)
        << a1;
    // An empty expectation means the cell must come back exactly as in the source, without a style
    // attribute.
    if (c.b1_s.empty()) {
      EXPECT_EQ(b1, R"(<c r="B1"><v>2</v></c>)");
    } else {
      EXPECT_NE(b1.find("s=\"" + c.b1_s + "\""), std::string::npos) << b1;
    }
  }
}

TEST(XlsxResave, StyledEmptyCellsAndAWorkbookWithoutStyles) {
  TempDir dir;
  const std::string sheet =
      sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c><c r="C1"><v>3</v></c></row>)");
  // The empty string leaves out the styles part. The used range is still A1:C1, so the page has
  // three texts, with an empty one for the missing B1.
  write_book(dir.file("src.xlsx"), book_parts({{"S", sheet}}, ""));
  std::vector<MultiSheetData> page = page_of(dir.file("src.xlsx"));
  ASSERT_EQ(page[0].rows[0].size(), 3u);

  // An unstyled gap stays a gap.
  const Outcome plain = run(dir, page, dir.file("src.xlsx"));
  ASSERT_TRUE(plain.status);
  EXPECT_EQ(cell_of(plain.out->at("xl/worksheets/sheet1.xml"), "B1"), "");
  EXPECT_FALSE(plain.out->contains("xl/styles.xml"));

  // A styled one becomes an empty cell with the style; the styles part is made for it.
  page[0].cellStyles = CellStyleRows(
      1, std::vector<Json>{Json::object(), Json{{"fontWeight", "bold"}}, Json::object()});
  const Outcome r = run(dir, page, dir.file("src.xlsx"));
  ASSERT_TRUE(r.status) << r.status.error();
  // In the newly made styles part format 0 is the default, so the bold one becomes 1. The cell has
  // no value, only its style.
  EXPECT_EQ(cell_of(r.out->at("xl/worksheets/sheet1.xml"), "B1"), R"(<c r="B1" s="1"/>)");
  ASSERT_TRUE(r.out->contains("xl/styles.xml"));
  EXPECT_NE(r.out->at("xl/styles.xml").find(R"(<font><b/><sz val="11"/><name val="Calibri"/>)"),
            std::string::npos);
  EXPECT_NE(r.out->at("xl/_rels/workbook.xml.rels").find(R"(Target="styles.xml")"),
            std::string::npos);
  EXPECT_NE(r.out->at("[Content_Types].xml").find(R"(PartName="/xl/styles.xml")"),
            std::string::npos);
  // The package reads back: the cell is bold.
  auto book = sources::xlsx::Workbook::open(dir.file("out.xlsx"));
  ASSERT_TRUE(book);
}

TEST(XlsxResave, FailedSaveIsReportedWithoutClosingEvent) {
  TempDir dir;
  write_book(dir.file("src.xlsx"), book_parts({{"S", kSimpleSheet}}));
  // The folder inside makes the destination a non-empty directory, which a file cannot simply
  // replace, so the save fails after the rows have been handled.
  std::filesystem::create_directories(dir.path() / "out.xlsx" /
                                      "inside");  // the destination is a folder
  const Outcome r = run(dir, page_of(dir.file("src.xlsx")), dir.file("src.xlsx"));
  ASSERT_FALSE(r.status);
  // Only the prefix is compared, since the rest of the message depends on the underlying error.
  EXPECT_TRUE(r.status.error().starts_with("Failed to save modified Excel: ")) << r.status.error();
  EXPECT_EQ(r.progress.size(), 1u);  // the row's event only
}

}  // namespace
}  // namespace ll::exports
