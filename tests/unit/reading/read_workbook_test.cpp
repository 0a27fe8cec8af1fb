/*
 * Runs read_workbook_task on delimited files and workbooks and compares the recorded events, name
 * by name and payload by payload. A sheet is announced by a sheet-meta event with its full row
 * count, followed by one sheet-chunk with at most 500 rows; the run closes with file-done or
 * excel-error. Delimited files send their meta and chunk even when reading fails, while a workbook
 * that cannot be opened sends the error alone. The small builders at the top write the expected
 * payloads as text, so key order and number form are checked too.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cells/cells.hpp"
#include "fixtures/xlsx/package_builder.hpp"
#include "reading/preview_rows.hpp"
#include "reading/reading.hpp"
#include "support/recording_emitter.hpp"
#include "support/temp_dir.hpp"

namespace ll::reading {
namespace {

using nlohmann::ordered_json;
using test_support::Event;
using test_support::RecordingEmitter;
using TempTree = test_support::TempDir;
using Names = std::vector<std::string>;

// Ends with a slash, so file names are appended directly.
const std::string kFixtures = LL_SOURCE_DIR "/tests/unit/reading/fixtures/";

// Escapes with the program's own JSON writer, which lets paths and sheet names with quotes appear
// in the expected payloads.
std::string quoted(const std::string& text) {
  std::string out;
  cells::append_json_string(out, text);
  return out;
}

// total is the number of rows in the whole sheet, which can be larger than the number sent in the
// chunk.
std::string meta(const std::string& path, const std::string& sheet, std::uint64_t total) {
  return "{\"file_path\":" + quoted(path) + ",\"sheet_name\":" + quoted(sheet) +
         ",\"total_rows\":" + std::to_string(total) + "}";
}

// data and styles are inserted as ready JSON: styles is "null" for delimited text and an array for
// a workbook. is_last is fixed to true because each sheet is sent as a single chunk.
std::string chunk(const std::string& path, const std::string& sheet, const std::string& data,
                  const std::string& styles) {
  return "{\"file_path\":" + quoted(path) + ",\"sheet_name\":" + quoted(sheet) +
         ",\"data\":" + data + ",\"styles\":" + styles + ",\"is_last\":true}";
}

// repeat_rows(1, 3, ".0") gives [[1.0],[2.0],[3.0]]. The suffix is for workbook cells, whose
// numbers arrive as floating point, while delimited text yields integers.
std::string repeat_rows(int from, int to, const std::string& suffix = "") {
  std::string out = "[";
  for (int i = from; i <= to; ++i) {
    if (i > from) out += ',';
    out += "[" + std::to_string(i) + suffix + "]";
  }
  return out + "]";
}

// The events are examined as soon as this returns, so the task must have sent all of them by then.
RecordingEmitter read(const std::string& path) {
  RecordingEmitter app;
  read_workbook_task(app, path);
  return app;
}

// ---- delimited text ---------------------------------------------------------------------

TEST(ReadDelimited, SmallFilesOfEachKind) {
  TempTree tree;
  struct Case {
    const char* name;
    const char* content;
    const char* data;
  };
  // In the first case 007 becomes 7, the doubled quote becomes one quote, the trailing comma
  // yields an empty last field and the blank line yields no row. The extension picks the separator
  // in either letter case, and 1e3 stays a floating-point 1000.0.
  const Case cases[] = {
      {"a.csv", "x,007,1.50\r\n\"q,\"\"\",-2,\n\n", R"([["x",7,1.5],["q,\"",-2,""]])"},
      {"b.tsv", "a,b\t1\n", R"([["a,b",1]])"},
      {"c.TXT", "a,b\t1e3\n", R"([["a,b",1000.0]])"},
      {"d.TSV", "x\ty\n", R"([["x","y"]])"},
      {"name \"q\".csv", "1\n2\n3\n", "[[1],[2],[3]]"},
      {"empty.csv", "", "[]"},
      {"blank.csv", "\n\r\n\n", "[]"},
  };
  for (const Case& c : cases) {
    const std::string path = tree.write(c.name, c.content);
    const RecordingEmitter app = read(path);
    // Taking the total from the expected data keeps the meta and chunk expectations in step.
    const std::size_t rows =
        std::string_view(c.data) == "[]" ? 0 : ordered_json::parse(c.data).size();
    ASSERT_EQ(app.names(), (Names{"sheet-meta", "sheet-chunk", "file-done"})) << c.name;
    EXPECT_EQ(app.events[0].payload, meta(path, "Data", rows)) << c.name;
    EXPECT_EQ(app.events[1].payload, chunk(path, "Data", c.data, "null")) << c.name;
    EXPECT_EQ(app.events[2].payload, quoted(path)) << c.name;
  }
}

TEST(ReadDelimited, SendsAtMost500RowsAndCountsThemAll) {
  TempTree tree;
  // The sizes sit on both sides of the limit: for 501 the meta event says 501 while the chunk
  // stops at row 500.
  for (const int total : {499, 500, 501, 1200}) {
    std::string content;
    for (int i = 1; i <= total; ++i) content += std::to_string(i) + "\n";
    const std::string path = tree.write("rows" + std::to_string(total) + ".csv", content);
    const RecordingEmitter app = read(path);
    ASSERT_EQ(app.names(), (Names{"sheet-meta", "sheet-chunk", "file-done"})) << total;
    EXPECT_EQ(app.events[0].payload, meta(path, "Data", static_cast<std::uint64_t>(total)));
    EXPECT_EQ(app.events[1].payload,
              chunk(path, "Data", repeat_rows(1, std::min(total, 500)), "null"));
  }
}

// A bad record anywhere, also far past the rows sent, reports the file as failed.
TEST(ReadDelimited, BadRecordGivesTheReadersTextAfterTheChunk) {
  TempTree tree;
  struct Case {
    const char* name;
    int good;         // sound records before the bad one
    const char* bad;  // the bad record
    const char* prefix;
  };
  // good is the number of sound records, so 699 puts the fault at record 700. The last case has
  // exactly 500, which places the fault directly behind the last row sent.
  const Case cases[] = {
      {"second_record_wider", 1, "1,2", "CSV error: "},
      {"field_count_at_700", 699, "1,2", "CSV error: "},
      {"invalid_utf8_at_300", 299, "\xff\xfe", "CSV parse error: "},
      {"invalid_utf8_at_501", 500, "a\xc3(", "CSV parse error: "},
  };
  for (const Case& c : cases) {
    std::string content;
    for (int i = 1; i <= c.good; ++i) content += std::to_string(i) + "\n";
    // The sound record after the bad one must not be counted, as the expected total is c.good.
    content += std::string(c.bad) + "\n1\n";
    const std::string path = tree.write(std::string(c.name) + ".csv", content);

    std::vector<cells::JsonRow> rows;
    std::int32_t count = 0;
    std::uint64_t records = 0;
    // A direct read supplies the exact error text, which the event must then repeat word for word.
    const auto direct = read_preview_rows(path, count, rows, records);
    ASSERT_FALSE(direct) << c.name;
    EXPECT_TRUE(direct.error().starts_with(c.prefix)) << direct.error();

    const RecordingEmitter app = read(path);
    ASSERT_EQ(app.names(), (Names{"sheet-meta", "sheet-chunk", "excel-error"})) << c.name;
    EXPECT_EQ(app.events[0].payload, meta(path, "Data", static_cast<std::uint64_t>(c.good)));
    EXPECT_EQ(app.events[1].payload,
              chunk(path, "Data", repeat_rows(1, std::min(c.good, 500)), "null"));
    EXPECT_EQ(app.events[2].payload, quoted(direct.error()));
  }
}

// Even without a file the meta and chunk events come first, with a total of 0 and no rows. The
// wording of the error is left open; it only must not be empty.
TEST(ReadDelimited, MissingFileIsReportedAsFailed) {
  TempTree tree;
  const std::string path = tree.path("gone.csv");
  const RecordingEmitter app = read(path);
  ASSERT_EQ(app.names(), (Names{"sheet-meta", "sheet-chunk", "excel-error"}));
  EXPECT_EQ(app.events[0].payload, meta(path, "Data", 0));
  EXPECT_EQ(app.events[1].payload, chunk(path, "Data", "[]", "null"));
  EXPECT_NE(app.events[2].payload, quoted(""));
}

// ---- workbooks ----------------------------------------------------------------------------

const char* const kValuesData =
    R"([["name",5.0,true],[1.5,null,2.0],["45292","say \"hi\"\n","bold"]])";
// Without a styles part no number format marks B5 as a date.
const char* const kValuesDataNoStyles =
    R"([["name",5.0,true],[1.5,null,2.0],[45292.0,"say \"hi\"\n","bold"]])";

// The events of sheets.xlsx under `path`, with the styles of every sheet given.
void expect_sheets_events(const RecordingEmitter& app, const std::string& path,
                          const std::vector<std::string>& styles,
                          const char* values = kValuesData) {
  // styles needs three entries, for Values, Tall and Q"uote in that order. Empty takes none,
  // because a sheet without rows has "[]" for its styles. The name check is fatal since the lines
  // below index nine events.
  ASSERT_EQ(app.names(),
            (Names{"sheet-meta", "sheet-chunk", "sheet-meta", "sheet-chunk", "sheet-meta",
                   "sheet-chunk", "sheet-meta", "sheet-chunk", "file-done"}));
  // The chart sheet has no cells, so it is left out without a trace.
  EXPECT_EQ(app.events[0].payload, meta(path, "Values", 3));
  EXPECT_EQ(app.events[1].payload, chunk(path, "Values", values, styles[0]));
  EXPECT_EQ(app.events[2].payload, meta(path, "Empty", 0));
  EXPECT_EQ(app.events[3].payload, chunk(path, "Empty", "[]", "[]"));
  EXPECT_EQ(app.events[4].payload, meta(path, "Tall", 1200));
  EXPECT_EQ(app.events[5].payload, chunk(path, "Tall", repeat_rows(1, 500, ".0"), styles[1]));
  EXPECT_EQ(app.events[6].payload, meta(path, "Q\"uote", 1));
  EXPECT_EQ(app.events[7].payload, chunk(path, "Q\"uote", "[[\"end\"]]", styles[2]));
  EXPECT_EQ(app.events[8].payload, quoted(path));
}

// empty_styles(2, 3) gives [[{},{},{}],[{},{},{}]]: one object for each value sent, never null.
std::string empty_styles(int rows, int cols) {
  std::string row = "[";
  for (int c = 0; c < cols; ++c) row += c ? ",{}" : "{}";
  row += "]";
  std::string out = "[";
  for (int r = 0; r < rows; ++r) out += (r ? "," : "") + row;
  return out + "]";
}

// The same workbook is copied under each name, so the differences come from the name alone. Such a
// file still opens by its content, but its style objects stay empty. Tall has 1200 rows, of which
// 500 are sent, hence 500 style rows.
TEST(ReadWorkbook, NamesOtherThanXlsxReadValuesWithEmptyStyles) {
  TempTree tree;
  for (const char* name : {"book.xlsm", "book.xls", "book", "book.ods"}) {
    const std::string path = tree.path(name);
    std::filesystem::copy_file(kFixtures + "sheets.xlsx", path);
    SCOPED_TRACE(name);
    expect_sheets_events(read(path), path,
                         {empty_styles(3, 3), empty_styles(500, 1), empty_styles(1, 1)});
  }
}

// Here the name does end in .xlsx, but there is nothing to take styles from. The cell that reads
// "45292" elsewhere stays the number 45292.0.
TEST(ReadWorkbook, WorkbookWithoutStylesPartGivesEmptyStyles) {
  const std::string path = kFixtures + "no-styles.xlsx";
  expect_sheets_events(read(path), path,
                       {empty_styles(3, 3), empty_styles(500, 1), empty_styles(1, 1)},
                       kValuesDataNoStyles);
}

TEST(ReadWorkbook, XlsxNamesCarryStylesAtTheValuesPositions) {
  TempTree tree;
  for (const char* name : {"book.xlsx", "BOOK.XLSX"}) {
    SCOPED_TRACE(name);
    const std::string path = tree.path(name);
    std::filesystem::copy_file(kFixtures + "sheets.xlsx", path);
    const RecordingEmitter app = read(path);
    ASSERT_EQ(app.events.size(), 9u);
    // ordered_json keeps the keys as they were written, which is what makes the check of their
    // order possible.
    const ordered_json values = ordered_json::parse(app.events[1].payload);
    Names keys;
    for (const auto& item : values.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (Names{"file_path", "sheet_name", "data", "styles", "is_last"}));
    const ordered_json& styles = values["styles"];
    ASSERT_EQ(styles.size(), 3u);
    for (const auto& row : styles) ASSERT_EQ(row.size(), 3u);
    // The used range starts at B3, so [1][1] is C4 and [2][2] is D5. A cell without a record still
    // needs its empty object, or the styles after it would shift against the values.
    EXPECT_EQ(styles[1][1], ordered_json::object());          // C4 holds no cell record
    EXPECT_EQ(styles[2][2].value("fontWeight", ""), "bold");  // D5
    EXPECT_EQ(styles[2][2].value("color", ""), "#FF0000");
    EXPECT_FALSE(styles[0][0].contains("fontWeight"));
    // Event 5 is the chunk of Tall: its styles stop at 500 rows, just like its values.
    EXPECT_EQ(ordered_json::parse(app.events[5].payload)["styles"].size(), 500u);
  }
}

TEST(ReadWorkbook, WorkbookThatCannotBeOpenedGivesTheErrorAlone) {
  TempTree tree;
  struct Case {
    const char* name;
    const char* content;  // nullptr: no such file
    const char* prefix;
  };
  const Case cases[] = {
      {"missing.xlsx", nullptr, "Failed to open workbook: I/O error: "},
      {"text.xlsx", "just, some\ntext\n", "Failed to open workbook: Zip error: "},
      {"empty.xlsx", "", "Failed to open workbook: Zip error: "},
      {"no-extension", "PK\x03\x04 broken", "Failed to open workbook: "},
  };
  for (const Case& c : cases) {
    // With no content nothing is written, and the path names a file that does not exist.
    const std::string path = c.content ? tree.write(c.name, c.content) : tree.path(c.name);
    const RecordingEmitter app = read(path);
    ASSERT_EQ(app.names(), Names{"excel-error"}) << c.name;
    // The payload is a JSON string, so it is parsed to get the plain text before the prefix and
    // the path are looked for.
    const std::string text = ordered_json::parse(app.events[0].payload).get<std::string>();
    EXPECT_TRUE(text.starts_with(c.prefix)) << text;
    EXPECT_EQ(text.find(path), std::string::npos) << "the error names no file: " << text;
  }
}

// The system would open the name cut at the NUL, another file than the one named.
TEST(ReadWorkbook, PathWithNulIsRefused) {
  TempTree tree;
  const std::string csv = tree.write("a.csv", "1\n");
  const std::string book = tree.path("b.xlsx");
  std::filesystem::copy_file(kFixtures + "sheets.xlsx", book);
  // Both names cut at the NUL belong to files that exist and can be read, so a cut path would give
  // rows instead of this error. The NUL is added as a std::string because a plain literal would
  // end at it.
  for (const std::string& path :
       {csv + std::string(1, '\0') + ".xlsx", book + std::string(1, '\0') + ".csv"}) {
    const RecordingEmitter app = read(path);
    ASSERT_EQ(app.names(), Names{"excel-error"});
    EXPECT_EQ(app.events[0].payload, quoted("Invalid path: it contains a NUL character"));
  }
}

// A legacy binary workbook, made by another program, says plainly what it is.
TEST(ReadWorkbook, LegacyXlsIsNamedInTheError) {
  // The .xls name takes the workbook route like the others, and the old format then fails as a zip
  // archive. The word "legacy" in the text tells the user why.
  const std::string legacy = testing_xlsx::external_fixture("datasets.xls");
  if (legacy.empty()) LL_MISSING_FIXTURE("datasets.xls");
  const RecordingEmitter app = read(legacy);
  ASSERT_EQ(app.names(), Names{"excel-error"});
  const std::string text = ordered_json::parse(app.events[0].payload).get<std::string>();
  EXPECT_TRUE(text.starts_with("Failed to open workbook: Zip error: ")) << text;
  EXPECT_NE(text.find("legacy"), std::string::npos) << text;
}

}  // namespace
}  // namespace ll::reading
