/*
 * Checks the Markdown and SQL exports at two levels: whole files compared with golden copies, and
 * the small functions that build a line, a cell, a quoted text or a table name. The golden runs
 * send awkward rows through the batch path and the sheets path under two sets of options. Each run
 * reads its result back before it returns, so the next one may write to the same name in the
 * scratch folder.
 */
#include <gtest/gtest.h>

#include "export/export.hpp"
#include "export/writers/markdown_sql.hpp"
#include "helpers.hpp"

namespace ll::exports {
namespace {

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

// Pipes, backslashes, line breaks, apostrophes, an SQL injection attempt, non-ASCII text, an
// empty row and a duplicate; the second source repeats the header.
constexpr std::string_view kFirst =
    "id,name,note\n"
    "1,O'Brien,a|b\\c\n"
    "2,\"two\r\nlines\",'); DROP TABLE exported_table; --\n"
    ",,\n"
    "3,Zürich ✓,\n"
    "1,O'Brien,a|b\\c\n";
// With the six records above this makes eight, the total that run_two_source_batch sets. The
// quoted line break in row 2 does not start a new record.
constexpr std::string_view kSecond =
    "id,name,note\n"
    "42,true,\"\"\n";

std::string run_batch(const TempDir& dir, std::string format, ExportOptions options) {
  // Sources and destination stay empty here because run_two_source_batch fills them in.
  return run_two_source_batch(dir, kFirst, kSecond,
                              make_batch_request({}, "", std::move(format), options));
}

// Eight rows in three sheets: 4 + 2 + 2. The progress totals below are 7, as the row of blanks in
// the second sheet is not kept.
std::vector<MultiSheetData> sheets() {
  return {
      sheet("Sales 2024-Q1", {{"name", "note", "n"},
                              {"O'Brien", "a|b\\c", "1"},
                              {"two\nlines", "'); DROP TABLE t; --", ""},
                              {"Zürich", "", "x"}}),
      sheet("Empty\nafter", {{"h"}, {"  "}}),
      sheet("order", {{"k"}, {"v"}}),
  };
}

SheetsRun run_sheets(const TempDir& dir, std::string format, ExportOptions options) {
  return run_sheets_request(
      make_sheets_request(sheets(), dir.file("out"), std::move(format), options));
}

// The flags are positional, and the two sets differ in the first and the fourth. A field inserted
// into ExportOptions could shift the ones after it without a compile error.
constexpr ExportOptions kHeaderOn{false, true, false, true, false, true};
constexpr ExportOptions kHeaderOffDuplicates{true, true, false, false, false, true};

// The second runs spell the formats "MarkDown" and "SQL", so letter case in the identifier must
// not matter.
TEST(MarkdownSqlGolden, Batch) {
  TempDir dir;
  expect_golden("md/batch_header_on.md", run_batch(dir, "md", kHeaderOn));
  // The separator follows the first data row.
  expect_golden("md/batch_header_off_duplicates.md",
                run_batch(dir, "MarkDown", kHeaderOffDuplicates));
  expect_golden("sql/batch_header_on.sql", run_batch(dir, "sql", kHeaderOn));
  expect_golden("sql/batch_header_off_duplicates.sql", run_batch(dir, "SQL", kHeaderOffDuplicates));
}

TEST(MarkdownSqlGolden, Sheets) {
  TempDir dir;
  const SheetsRun md_on = run_sheets(dir, "markdown", kHeaderOn);
  expect_golden("md/sheets_header_on.md", md_on.text);
  // Per kept row (7 rows: step 1), then the closing event.
  EXPECT_EQ(md_on.events.size(), 8U);
  EXPECT_EQ(md_on.events.front(), R"({"current":1,"total":7,"percentage":14.285714285714285})");
  const SheetsRun md_off = run_sheets(dir, "md", kHeaderOffDuplicates);
  expect_golden("md/sheets_header_off.md", md_off.text);
  // No cell in the fixture holds three hyphens in a row, so a match could only be a separator
  // line.
  EXPECT_EQ(md_off.text.find("---"), std::string::npos);
  const SheetsRun sql = run_sheets(dir, "sql", kHeaderOn);
  expect_golden("sql/sheets_header_on.sql", sql.text);
  // SQL reports just the closing event for the same seven rows.
  EXPECT_EQ(sql.events,
            (std::vector<std::string>{R"({"current":7,"total":7,"percentage":100.0})"}));
  expect_golden("sql/sheets_header_off.sql", run_sheets(dir, "sql", kHeaderOffDuplicates).text);
}

TEST(MarkdownSql, RowsWithoutCells) {
  TempDir dir;
  write_file(dir.file("a.csv"), "a,b,c\n1,2,3\n");
  auto req = make_batch_request({dir.file("a.csv")}, dir.file("out"), "md",
                                {false, false, false, true, false, true});
  // The source has three columns, so index 7 selects nothing and each row is left without cells.
  req.columns = {7};
  RecordingEmitter app;
  ASSERT_TRUE(export_batch_task(app, req));
  // Two source rows give three lines. The middle one is the separator, which has no dashes because
  // it has no cells either.
  EXPECT_EQ(read_file(req.destinationPath), "|  |\n|  |\n|  |\n");
  req.format = "sql";
  ASSERT_TRUE(export_batch_task(app, req));
  // The header row becomes an INSERT as well, hence two statements.
  EXPECT_EQ(read_file(req.destinationPath),
            "INSERT INTO exported_table VALUES ();\nINSERT INTO exported_table VALUES ();\n");
}

TEST(MarkdownSql, MarkdownLines) {
  const std::vector<std::string_view> three = {"a", "", "c"};
  std::string out;
  append_markdown_line(out, three);
  append_markdown_line(out, markdown_separator_cells(three));
  EXPECT_EQ(out, "| a |  | c |\n| --- | --- | --- |\n");

  struct Case {
    std::string_view input, expected;
  };
  // Backslashes are doubled too, otherwise one already standing before a pipe would cancel the
  // pipe's own escape. CR LF counts as one break, so the third case has three breaks, not four.
  for (const Case& c : {Case{"a|b", "a\\|b"}, Case{"back\\slash\\|", "back\\\\slash\\\\\\|"},
                        Case{"1\n2\r\n3\r4", "1<br>2<br>3<br>4"}, Case{"plain ✓", "plain ✓"}}) {
    std::string cell;
    append_markdown_cell(cell, c.input);
    EXPECT_EQ(cell, c.expected) << c.input;
  }
}

TEST(MarkdownSql, QuoteSqlText) {
  EXPECT_EQ(quote_sql_text("O'Brien"), "'O''Brien'");
  EXPECT_EQ(quote_sql_text(""), "''");
  // Two apostrophes double to four, and the enclosing pair makes six.
  EXPECT_EQ(quote_sql_text("''"), "''''''");
  EXPECT_EQ(quote_sql_text("back\\slash"), "'back\\slash'");
}

struct NameCase {
  std::string_view name, input, expected;
};
// Mapping goes character by character: ")." gives two underscores, while a four-byte emoji or a
// single invalid byte gives one. A leading digit gets an underscore in front, a keyword in either
// letter case gets one behind.
const NameCase kNameCases[] = {
    {"blank_and_hyphen", "Sales 2024-Q1", "Sales_2024_Q1"},
    {"punctuation", "a;b'c(d).e\tf\ng\"h", "a_b_c_d__e_f_g_h"},
    {"other_scripts", "Données_Ελλάδα_٣", "Données_Ελλάδα_٣"},
    {"emoji", "📊", "_"},
    {"empty", "", "exported_table"},
    {"leading_digit", "2024", "_2024"},
    {"keyword", "Order", "Order_"},
    {"sqlite_keyword", "pragma", "pragma_"},
    {"keyword_after_mapping", "select!", "select_"},
    {"not_a_keyword", "orders", "orders"},
    {"keyword_made_by_mapping", "dat€", "dat_"},
    {"invalid_utf8", "a\xFFz", "a_z"},
};
class SqlTableName : public ::testing::TestWithParam<NameCase> {};
TEST_P(SqlTableName, Maps) { EXPECT_EQ(sql_table_name(GetParam().input), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(MarkdownSql, SqlTableName, ::testing::ValuesIn(kNameCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MarkdownSql, FailedWriteGivesTheSystemText) {
  TempDir dir;
  // A fatal assertion inside the helper returns from the helper only; this macro makes it end the
  // test as well.
  for (std::string_view format : {"md", "sql"})
    ASSERT_NO_FATAL_FAILURE(expect_full_device_refuses(dir, format));
}

}  // namespace
}  // namespace ll::exports
