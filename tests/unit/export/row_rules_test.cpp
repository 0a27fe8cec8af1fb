/*
 * Exercises the rules that decide which rows and columns reach an export. In the batch path one
 * BatchRowState goes through apply_batch_row_rule row by row and carries the position, the rows
 * already seen and the progress count. In the sheet path filter_sheet_rows gets the rows at once
 * and SheetProgress counts separately. The two paths treat blank text, an empty header and a
 * repeat of the header differently, so a change to one does not carry over to the other.
 */
#include <utility>

#include <gtest/gtest.h>

#include "export/row_rules.hpp"
#include "helpers.hpp"

namespace ll::exports {
namespace {

using cells::JsonCell;
using cells::JsonRow;
using testing::RecordingEmitter;

JsonRow texts(std::initializer_list<std::string> cells) {
  JsonRow row;
  for (const auto& c : cells) row.emplace_back(c);
  return row;
}

// Runs the batch rule over sources (each a list of rows) and returns the kept rows as JSON text.
std::vector<std::string> run_batch(BatchRowState& state,
                                   const std::vector<std::vector<JsonRow>>& sources) {
  std::vector<std::string> kept;
  for (const auto& source : sources) {
    // Row 0 marks a source's header, so the index restarts here while file_index keeps growing.
    // The rest of the state is left alone between sources, which lets duplicates and progress span
    // the whole export.
    state.row_index = 0;
    for (const auto& row : source) {
      if (auto sel = apply_batch_row_rule(state, row)) {
        std::string s;
        cells::append_json_row(s, *sel);
        kept.push_back(s);
      }
    }
    ++state.file_index;
  }
  return kept;
}

TEST(BatchRowRule, HeaderRowOfEverySourceButTheFirst) {
  const std::vector<std::vector<JsonRow>> sources = {
      {texts({"id", "name"}), texts({"1", "a"})},
      {texts({"id", "name"}), texts({"2", "b"})},
      {texts({"id", "name"}), texts({"3", "c"})},
  };
  BatchRowState on;
  on.options = {false, true, false, true, false, true};
  EXPECT_EQ(run_batch(on, sources), (std::vector<std::string>{R"(["id","name"])", R"(["1","a"])",
                                                              R"(["2","b"])", R"(["3","c"])"}));
  BatchRowState off;
  off.options = {false, true, false, false, false, true};
  EXPECT_EQ(run_batch(off, sources),
            (std::vector<std::string>{R"(["1","a"])", R"(["2","b"])", R"(["3","c"])"}));
}

TEST(BatchRowRule, SelectionAndEmptyRows) {
  BatchRowState state;
  state.options = {false, false, false, false, false, false};
  // The list sets both order and repeats: a, b, c read through 2, 0, 2 gives c, a, c.
  state.columns = {2, 0, 2};
  EXPECT_EQ(run_batch(state, {{texts({"h"}), texts({"a", "b", "c"})}}),
            (std::vector<std::string>{R"(["c","a","c"])"}));

  BatchRowState past_end;
  past_end.options = {false, false, false, false, false, false};
  // Column 5 does not exist in a three-cell row, so the selection has no cells. Such a row is
  // still written as [] until skipEmptyRows is set, which judges the selected cells and not the
  // source row.
  past_end.columns = {5};
  EXPECT_EQ(run_batch(past_end, {{texts({"h"}), texts({"a", "b", "c"})}}),
            (std::vector<std::string>{"[]"}));
  past_end.options.skipEmptyRows = true;
  EXPECT_TRUE(run_batch(past_end, {{texts({"h"}), texts({"a", "b", "c"})}}).empty());

  BatchRowState empties;
  empties.options = {false, true, false, true, false, false};
  // Null and the empty string count as empty, while 0 and false are data. Unlike in
  // filter_sheet_rows, a blank such as a space keeps its row, and includeHeader does not protect
  // an empty header.
  const std::vector<JsonRow> rows = {
      texts({"", ""}),     // empty header row: dropped too
      texts({" ", "\t"}),  // blanks are not empty here
      JsonRow{JsonCell{}, JsonCell{std::string()}},
      JsonRow{JsonCell{std::uint64_t{0}}, JsonCell{false}},
  };
  EXPECT_EQ(run_batch(empties, {rows}), (std::vector<std::string>{R"([" ","\t"])", "[0,false]"}));
}

TEST(BatchRowRule, DuplicatesAcrossTheWholeExport) {
  BatchRowState state;
  state.options = {true, true, false, true, false, false};
  // From the first source the header, the number and the text stay, and the last row repeats the
  // header. The second source loses its header and its repeated 1, so only x is added.
  const std::vector<std::vector<JsonRow>> sources = {
      {texts({"n"}), JsonRow{JsonCell{std::uint64_t{1}}}, texts({"1"}), texts({"n"})},
      {texts({"n"}), JsonRow{JsonCell{std::uint64_t{1}}}, texts({"x"})},
  };
  // The number 1 and the text 1 differ; a data row equal to the kept header is dropped.
  EXPECT_EQ(run_batch(state, sources),
            (std::vector<std::string>{R"(["n"])", "[1]", R"(["1"])", R"(["x"])"}));
}

struct ProgressCase {
  std::string_view name;
  std::uint32_t total;
  std::uint32_t rows;
  std::vector<std::string> events;
};

// Small totals report every 10 rows, and a total of 5000 every 500. The row that reaches the total
// reports as well, which gives 25 of 25. Reading on past the total goes above 100 percent, and a
// total of 0 gives 0 percent.
const ProgressCase kBatchProgress[] = {
    {"total_25",
     25,
     25,
     {R"({"current":10,"total":25,"percentage":40.0})",
      R"({"current":20,"total":25,"percentage":80.0})",
      R"({"current":25,"total":25,"percentage":100.0})"}},
    {"total_0",
     0,
     25,
     {R"({"current":10,"total":0,"percentage":0.0})",
      R"({"current":20,"total":0,"percentage":0.0})"}},
    {"total_20_more_rows",
     20,
     30,
     {R"({"current":10,"total":20,"percentage":50.0})",
      R"({"current":20,"total":20,"percentage":100.0})",
      R"({"current":30,"total":20,"percentage":150.0})"}},
    {"total_5000",
     5000,
     1001,
     {R"({"current":500,"total":5000,"percentage":10.0})",
      R"({"current":1000,"total":5000,"percentage":20.0})"}},
};

class BatchProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(BatchProgressTest, CountsEveryRowRead) {
  const ProgressCase& c = GetParam();
  RecordingEmitter app;
  BatchRowState state;
  state.app = &app;
  state.total_rows = c.total;
  state.options = {false, true,  false,
                   false, false, false};  // header drop and empty rows count too
  // Each row is one empty text and the header is off, so run_batch keeps nothing, yet the events
  // must still come: progress follows rows read, not rows kept.
  std::vector<JsonRow> rows(c.rows, texts({""}));
  (void)run_batch(state, {rows});
  EXPECT_EQ(app.payloads(), c.events);
}

// GoogleTest builds test names from these, so a case name has to be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(RowRules, BatchProgressTest, ::testing::ValuesIn(kBatchProgress),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(BatchRowRule, ProgressAtRow5000Is100) {
  RecordingEmitter app;
  BatchRowState state;
  state.app = &app;
  state.total_rows = 5000;
  std::vector<JsonRow> rows(5000, texts({"a"}));
  (void)run_batch(state, {rows});
  ASSERT_EQ(app.payloads().size(), 10u);
  EXPECT_EQ(app.payloads().back(), R"({"current":5000,"total":5000,"percentage":100.0})");
}

struct NarrowCase {
  std::string_view name;
  std::vector<std::uint64_t> columns;
  std::vector<JsonRow> rows;
  std::vector<std::uint64_t> want;
};

// An empty list means all columns, so a result with no column left needs the kNoColumn marker to
// differ from it. Without rows there is nothing to judge by, and the list stays as it was.
const NarrowCase kNarrowCases[] = {
    {"all_columns_hold_data", {}, {texts({"a", "b", "c"}), texts({"", "", ""})}, {}},
    {"data_in_0_and_2",
     {},
     {texts({"a", "", "c"}), JsonRow{JsonCell{}, JsonCell{}, JsonCell{}}},
     {0, 2}},
    {"no_data_at_all", {}, {texts({"", ""}), texts({"", ""})}, {kNoColumn}},
    {"no_rows", {}, {}, {}},
    {"listed_keeps_list_order", {2, 0}, {texts({"a", "", ""})}, {0}},
    {"listed_2_0_data_in_2", {2, 0}, {texts({"", "", "c"})}, {2}},
    // A listed column past a row's end does not shift the other flags.
    {"listed_past_short_rows", {3, 1}, {texts({"", "b"}), texts({"", "", "", ""})}, {1}},
    {"listed_nothing_left", {1}, {texts({"a", ""})}, {kNoColumn}},
};

class NarrowTest : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowTest, Narrows) {
  const NarrowCase& c = GetParam();
  std::vector<bool> flags;
  // The flags add up over the rows, so one filled cell anywhere keeps its column. Narrowing must
  // wait until the last row is marked.
  for (const auto& row : c.rows) mark_nonempty_columns(row, c.columns, flags);
  EXPECT_EQ(narrow_columns_by_data(c.columns, flags), c.want);
}

INSTANTIATE_TEST_SUITE_P(RowRules, NarrowTest, ::testing::ValuesIn(kNarrowCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(BlankText, WhiteSpaceOnlyAndNeverBytesThatAreNotUtf8) {
  // Both overlong forms would give U+0020 in a lenient decoder, so malformed UTF-8 has to be
  // rejected before the character is looked at. Empty text counts as blank.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {" \t\r\n\v\f", true},
      {"\xC2\x85\xC2\xA0\xE2\x80\xAF\xE3\x80\x80", true},  // NEL, NBSP, U+202F, U+3000
      {"\xE2\x80\x8B", false},                             // U+200B is no White_Space
      {" a ", false},
      {"\xC0\xA0", false},      // an overlong space is not a space
      {"\xE0\x80\xA0", false},  // nor its three-byte form
      {" \xE3\x80", false},     // a cut U+3000
  };
  for (const auto& [text, blank] : cases) EXPECT_EQ(is_blank_text(text), blank) << text;
}

using Rows = std::vector<std::vector<std::string>>;

std::vector<std::uint64_t> kept_indices(const std::vector<KeptRow>& kept) {
  std::vector<std::uint64_t> out;
  for (const auto& k : kept) out.push_back(k.index);
  return out;
}

TEST(FilterSheetRows, HeaderEmptyRowsAndDuplicates) {
  // Rows 5 and 6 have the same bytes when their cells are run together, or joined with a NUL, so
  // the duplicate check has to keep the cell borders apart. Row 0 stays although it is empty,
  // because it is the header.
  const Rows rows = {
      {"", ""},                      // 0: empty names row, kept with includeHeader
      {"a", "b"},                    // 1
      {" ", "\xE3\x80\x80"},         // 2: blank and U+3000 only: empty here
      {"a", "b"},                    // 3: duplicate of 1
      {"", ""},                      // 4: empty
      {std::string("a\0", 2), "b"},  // 5
      {"a", std::string("\0b", 2)},  // 6: differs from 5
  };
  const ExportOptions opts{true, true, false, true, false, false};
  EXPECT_EQ(kept_indices(filter_sheet_rows(rows, opts, {})),
            (std::vector<std::uint64_t>{0, 1, 5, 6}));

  const ExportOptions no_header{true, true, false, false, false, false};
  EXPECT_EQ(kept_indices(filter_sheet_rows(rows, no_header, {})),
            (std::vector<std::uint64_t>{1, 5, 6}));

  const ExportOptions keep_all{false, false, false, true, false, false};
  EXPECT_EQ(filter_sheet_rows(rows, keep_all, {}).size(), rows.size());
}

TEST(FilterSheetRows, RowEqualToHeaderIsKeptAndCellsFollowTheList) {
  const Rows rows = {{"n", "m"}, {"n", "m"}, {"x", "y", "z"}};
  const ExportOptions opts{true, true, false, true, false, false};
  // Columns 2 and 7 are past the end of the two-cell rows, so only n is left of row 1. That row
  // equals the header and still stays, where apply_batch_row_rule would drop it.
  const std::vector<std::uint64_t> cols = {2, 0, 7};
  auto kept = filter_sheet_rows(rows, opts, cols);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[1].cells, (std::vector<std::string_view>{"n"}));
  EXPECT_EQ(kept[2].cells, (std::vector<std::string_view>{"z", "x"}));
}

TEST(SheetProgress, StepIsAHundredthOfTheTotal) {
  RecordingEmitter app;
  // 250 / 100 gives a step of 2, hence 125 events, the first at 2 / 250 = 0.8 percent.
  SheetProgress p(app, 250);
  for (int i = 0; i < 250; ++i) p.row();
  const auto ev = app.payloads();
  ASSERT_EQ(ev.size(), 125u);
  EXPECT_EQ(ev.front(), R"({"current":2,"total":250,"percentage":0.8})");
  EXPECT_EQ(ev.back(), R"({"current":250,"total":250,"percentage":100.0})");

  RecordingEmitter none;
  // The step is at least 1, so the first row reports even with a total of 0, and that counts as
  // 100 percent, not 0 as in the batch rule.
  SheetProgress zero(none, 0);
  zero.row();
  EXPECT_EQ(none.payloads(),
            (std::vector<std::string>{R"({"current":1,"total":0,"percentage":100.0})"}));
}

}  // namespace
}  // namespace ll::exports
