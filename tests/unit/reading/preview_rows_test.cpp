/*
 * Feeds small delimited files to read_preview_rows and checks what it leaves in its output
 * arguments. Rows are kept up to a limit of 500 while records are counted to the end of the file,
 * so the two numbers part once a file is longer. The table also holds faulty files, for which the
 * rows and the count gathered before the fault must still be there.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cells/cells.hpp"
#include "reading/preview_rows.hpp"
#include "support/temp_dir.hpp"

namespace ll::reading {
namespace {

using TempTree = test_support::TempDir;

// numbered(1, 3) gives "1\n2\n3\n", so row i of a preview must hold the number i + 1.
std::string numbered(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += std::to_string(i) + "\n";
  return out;
}

struct PreviewCase {
  std::string name, file, content;
  std::int32_t kept;      // rows appended
  std::uint64_t records;  // records counted
  std::string error;      // "" success; a prefix of the expected text otherwise
  bool limit_reached = false;
};

// A blank line is no record, whichever line ending it has. Exactly 500 records do not count as
// reaching the limit; the 501st does. A fault is found even at record 5001, long after the last
// kept row, and the count then stands at 5000.
const PreviewCase kCases[] = {
    {"empty", "e.csv", "", 0, 0, ""},
    {"blank_lines", "b.csv", "\n\r\n\r\r\n", 0, 0, ""},
    {"exactly_500", "f.csv", numbered(1, 500), 500, 500, ""},
    {"501_records", "g.csv", numbered(1, 501), 500, 501, "", true},
    {"second_record_wider", "h.csv", "1\n2,3\n4\n", 1, 1, "CSV error: "},
    {"faulty_501st", "i.csv", numbered(1, 500) + "1,2\n", 500, 500, "CSV error: "},
    {"faulty_far_past_the_cap", "j.csv", numbered(1, 5000) + "\xff\n", 500, 5000,
     "CSV parse error: "},
};

class PreviewRowsTest : public testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewRowsTest, KeepsTheFirstRowsAndCountsEveryRecord) {
  const PreviewCase& c = GetParam();
  TempTree tree;
  const std::string path = tree.write(c.file, c.content);
  std::vector<cells::JsonRow> rows;
  rows.reserve(kPreviewRowLimit);
  std::int32_t count = 0;
  std::uint64_t records = 0;
  const auto got = read_preview_rows(path, count, rows, records);
  if (c.error.empty()) {
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->limit_reached, c.limit_reached);
  } else {
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
  }
  // Checked after success and failure alike, since callers use these values in both cases.
  EXPECT_EQ(count, c.kept);
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(c.kept));
  EXPECT_EQ(records, c.records);
  EXPECT_LE(rows.capacity(), kPreviewRowLimit);  // never grows past the reserved room
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 1u);
    EXPECT_EQ(rows[i][0], cells::JsonCell(std::uint64_t{i + 1})) << c.name << " row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Preview, PreviewRowsTest, testing::ValuesIn(kCases),
                         [](const auto& param_info) { return param_info.param.name; });

// The cell type is part of the comparison: 007 is unsigned 7, -3 is signed. In .txt and .tsv files
// only the tab separates, so "a,b" stays one field.
TEST(PreviewRows, TypesFieldsAndKeepsTabFieldsWhole) {
  TempTree tree;
  struct Case {
    const char* file;
    const char* content;
    std::vector<cells::JsonCell> want;
  };
  const Case cases[] = {
      {"t.csv", "007,1.50,abc\n", {std::uint64_t{7}, 1.5, std::string("abc")}},
      {"t.txt", "a,b\t-3\n", {std::string("a,b"), std::int64_t{-3}}},
      {"t.tsv", "x, y\t\n", {std::string("x, y"), std::string("")}},
  };
  for (const Case& c : cases) {
    std::vector<cells::JsonRow> rows;
    std::int32_t count = 0;
    std::uint64_t records = 0;
    ASSERT_TRUE(read_preview_rows(tree.write(c.file, c.content), count, rows, records)) << c.file;
    ASSERT_EQ(rows.size(), 1u) << c.file;
    EXPECT_EQ(rows[0], c.want) << c.file;
  }
}

}  // namespace
}  // namespace ll::reading
