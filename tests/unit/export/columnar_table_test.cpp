/*
 * Checks how rows of JSON cells become typed columns and how those columns reach a file.
 * TableBuilder collects rows, and finish settles each column's type, converts the values and hands
 * over the table, or gives an error that names the row and column at fault. The later tests pass
 * finished tables to the file writer, look up the writers by format identifier and run the sheet
 * export from request to progress events. Nulls, empty texts and tables without rows or columns
 * get cases of their own, because each is treated differently.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "export/export.hpp"
#include "export/writers/columnar/columnar.hpp"
#include "helpers.hpp"

namespace ll::exports::columnar {
namespace {

using cells::JsonCell;
using cells::JsonRow;

// One-letter makers keep the case tables short while fixing the kind of each cell: i(5), u(5) and
// f(5.0) hold the same number but as signed, unsigned and floating-point cells, and inference
// depends on that.
JsonCell i(std::int64_t v) { return JsonCell{v}; }
JsonCell u(std::uint64_t v) { return JsonCell{v}; }
JsonCell f(double v) { return JsonCell{v}; }
JsonCell s(const char* v) { return JsonCell{std::string(v)}; }
JsonCell b(bool v) { return JsonCell{v}; }
// A default-constructed cell is the null value.
const JsonCell kNull{};

struct Field {
  std::string name;
  ColumnType type;
  friend bool operator==(const Field&, const Field&) = default;
};

// An empty error marks a case that must succeed, and only then are the fields compared.
struct InferCase {
  std::string_view name;
  std::vector<JsonRow> rows;
  std::vector<Field> fields;  // when it succeeds
  std::string_view error;     // exact text when it fails
};

const InferCase kInferCases[] = {
    {"only_nulls", {{kNull}, {kNull}}, {{"col0", ColumnType::Null}}, ""},
    {"booleans_and_nulls", {{b(true)}, {kNull}, {b(false)}}, {{"col0", ColumnType::Boolean}}, ""},
    {"integers_both_signs", {{i(-3)}, {u(7)}, {kNull}}, {{"col0", ColumnType::Int64}}, ""},
    {"integers_then_float", {{i(1)}, {f(2.5)}}, {{"col0", ColumnType::Float64}}, ""},
    {"float_then_integers", {{f(0.5)}, {i(2)}, {u(3)}}, {{"col0", ColumnType::Float64}}, ""},
    {"whole_float_is_float", {{f(5.0)}}, {{"col0", ColumnType::Float64}}, ""},
    {"integer_past_signed_range",
     {{u(std::numeric_limits<std::uint64_t>::max())}, {i(1)}},
     {{"col0", ColumnType::Float64}},
     ""},
    {"texts", {{s("")}, {s("x")}, {kNull}}, {{"col0", ColumnType::Utf8}}, ""},
    {"one_of_each",
     {{kNull, b(true), i(1), f(1.5), s("a")}},
     {{"col0", ColumnType::Null},
      {"col1", ColumnType::Boolean},
      {"col2", ColumnType::Int64},
      {"col3", ColumnType::Float64},
      {"col4", ColumnType::Utf8}},
     ""},
    // Keys of each row in byte-wise order; a field comes where its key is first met.
    {"fields_in_first_met_order",
     {{i(0), i(1), i(2)}, JsonRow(12, i(0))},
     {{"col0", ColumnType::Int64},
      {"col1", ColumnType::Int64},
      {"col2", ColumnType::Int64},
      {"col10", ColumnType::Int64},
      {"col11", ColumnType::Int64},
      {"col3", ColumnType::Int64},
      {"col4", ColumnType::Int64},
      {"col5", ColumnType::Int64},
      {"col6", ColumnType::Int64},
      {"col7", ColumnType::Int64},
      {"col8", ColumnType::Int64},
      {"col9", ColumnType::Int64}},
     ""},
    {"empty_rows_no_fields", {{}, {}}, {}, ""},
    {"text_then_number",
     {{s("id")}, {i(5)}},
     {},
     "Cannot decode row 2: col0 is a text column and the number 5 is not text"},
    {"number_then_text",
     {{f(1.5)}, {s("x")}},
     {},
     "Cannot decode row 1: col0 is a text column and the number 1.5 is not text"},
    {"booleans_and_numbers",
     {{kNull}, {b(true)}, {i(1)}},
     {},
     "Cannot decode row 2: col0 is a text column and the boolean true is not text"},
    {"earliest_row_wins",
     {{s("a"), s("a")}, {s("b"), b(false)}, {i(-2), s("c")}},
     {},
     "Cannot decode row 2: col1 is a text column and the boolean false is not text"},
    {"same_row_key_order",
     {JsonRow(11, s("h")), JsonRow(11, i(4))},
     {},
     "Cannot decode row 2: col0 is a text column and the number 4 is not text"},
    {"same_row_col10_before_col2",
     {{s("h"), s("h"), s("h"), s("h"), s("h"), s("h"), s("h"), s("h"), s("h"), s("h"), s("h")},
      {s("v"), s("v"), i(2), s("v"), s("v"), s("v"), s("v"), s("v"), s("v"), s("v"), i(10)}},
     {},
     "Cannot decode row 2: col10 is a text column and the number 10 is not text"},
    {"not_finite",
     {{s("x"), f(1)}, {i(3), f(std::nan(""))}},
     {},
     "Cannot infer the type of col1: row 2 holds a number that is not finite (NaN)"},
};

class InferTest : public ::testing::TestWithParam<InferCase> {};

TEST_P(InferTest, InfersOrFails) {
  const InferCase& c = GetParam();
  TableBuilder builder;
  for (const JsonRow& r : c.rows) builder.append_row(r);
  auto table = builder.finish();
  if (!c.error.empty()) {
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error(), c.error);
    return;
  }
  ASSERT_TRUE(table) << table.error();
  std::vector<Field> got;
  for (const Column& col : table->columns) got.push_back({col.name, col.type});
  EXPECT_EQ(got, c.fields);
  // Rows without cells count too: empty_rows_no_fields yields two rows and no columns.
  EXPECT_EQ(table->rows, c.rows.size());
}

INSTANTIATE_TEST_SUITE_P(Columnar, InferTest, ::testing::ValuesIn(kInferCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Every row's text, nulls as "".
std::vector<std::string> texts_of(const Column& c) {
  std::vector<std::string> out;
  // The column keeps its texts joined in one string with a byte length per row, so a row starts at
  // the sum of the lengths before it. Reading row r alone would need that sum, hence the running
  // position.
  std::size_t pos = 0;
  for (std::uint32_t n : c.lengths) {
    out.push_back(c.text.substr(pos, n));
    pos += n;
  }
  return out;
}

// Slots are unsigned 64-bit words; the cast gives a negative integer its sign back.
std::int64_t int_at(const Column& c, std::size_t r) {
  return static_cast<std::int64_t>(c.slots[r]);
}
// A float slot holds the bit pattern of the double, so a numeric cast would give a wrong value.
double float_at(const Column& c, std::size_t r) { return std::bit_cast<double>(c.slots[r]); }

TEST(ColumnarTable, DecodesValuesNullsAndMissingKeys) {
  const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  TableBuilder builder;
  builder.append_row(JsonRow{i(lo), i(3), s("Grüße"), b(true)});
  builder.append_row(JsonRow{kNull, f(0.25)});  // lacks col2 and col3
  // The largest signed value arrives as an unsigned cell and still fits, so the column stays Int64
  // instead of turning to Float64.
  builder.append_row(JsonRow{u(9223372036854775807ull), i(-4), s(""), b(false)});
  auto table = builder.finish();
  ASSERT_TRUE(table) << table.error();
  ASSERT_EQ(table->columns.size(), 4u);
  const Column& ints = table->columns[0];
  const Column& floats = table->columns[1];
  const Column& texts = table->columns[2];
  const Column& bools = table->columns[3];

  EXPECT_EQ(ints.type, ColumnType::Int64);
  EXPECT_EQ(ints.null_count, 1u);
  EXPECT_EQ(int_at(ints, 0), lo);
  // The null keeps its place in the slots, which is why the third row's value is still found at
  // index 2.
  EXPECT_FALSE(ints.is_valid(1));
  EXPECT_EQ(int_at(ints, 2), std::numeric_limits<std::int64_t>::max());

  // The integer kept before the first float was converted.
  EXPECT_EQ(floats.type, ColumnType::Float64);
  EXPECT_EQ(floats.null_count, 0u);
  EXPECT_EQ(float_at(floats, 0), 3.0);
  EXPECT_EQ(float_at(floats, 1), 0.25);
  EXPECT_EQ(float_at(floats, 2), -4.0);

  EXPECT_EQ(texts.type, ColumnType::Utf8);
  EXPECT_EQ(texts.null_count, 1u);
  EXPECT_EQ(texts_of(texts), (std::vector<std::string>{"Grüße", "", ""}));
  EXPECT_FALSE(texts.is_valid(1));
  // Rows 1 and 2 both read as empty text; the validity bit alone tells the missing key from the
  // real empty string.
  EXPECT_TRUE(texts.is_valid(2));

  EXPECT_EQ(bools.type, ColumnType::Boolean);
  // The null and the false both leave 0 in their slot, so a reader has to look at validity first.
  EXPECT_EQ(bools.slots, (std::vector<std::uint64_t>{1, 0, 0}));
  EXPECT_FALSE(bools.is_valid(1));
}

TEST(ColumnarTable, TextRowsArePaddedWithEmptyTextNotNull) {
  TableBuilder builder;
  const std::vector<std::string> full = {"a", "b", "c"};
  const std::vector<std::string_view> short_row = {"d", "e"};
  builder.append_text_row(full, 3);
  // The width of 3 exceeds the two texts given, so the third cell is filled with a valid empty
  // text. In append_row a missing cell becomes null instead.
  builder.append_text_row(short_row, 3);
  auto table = builder.finish();
  ASSERT_TRUE(table) << table.error();
  ASSERT_EQ(table->columns.size(), 3u);
  const Column& last = table->columns[2];
  EXPECT_EQ(last.type, ColumnType::Utf8);
  EXPECT_EQ(last.null_count, 0u);
  EXPECT_TRUE(last.is_valid(1));
  EXPECT_EQ(texts_of(last), (std::vector<std::string>{"c", ""}));
}

TEST(ColumnarTable, FinishLeavesTheBuilderEmpty) {
  TableBuilder builder;
  builder.append_row(JsonRow{s("x")});
  ASSERT_TRUE(builder.finish());
  EXPECT_EQ(builder.rows(), 0u);
  // An integer after a text would be an error in one table, so success here shows that neither the
  // old row nor its column type survived finish.
  builder.append_row(JsonRow{i(1)});
  auto again = builder.finish();
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(again->columns.size(), 1u);
  EXPECT_EQ(again->columns[0].type, ColumnType::Int64);
}

TEST(ColumnarTable, EmptyTablesWriteNoFile) {
  testing::TempDir dir;
  Table no_rows;
  // This table has a column but no rows; the one built below has a row but no columns. Either lack
  // is enough to write nothing.
  no_rows.columns.push_back(Column{"col0", ColumnType::Utf8, 0, {}, {}, {}, {}});
  TableBuilder builder;
  builder.append_row(JsonRow{});
  auto no_columns = builder.finish();
  ASSERT_TRUE(no_columns);
  EXPECT_EQ(no_columns->rows, 1u);
  for (FileFormat format : {FileFormat::Parquet, FileFormat::ArrowIpc}) {
    for (const Table* t : {&no_rows, &*no_columns}) {
      const std::string path = dir.file("out");
      // Writing nothing still counts as success, so callers can't take a good result as proof that
      // the file exists.
      ASSERT_TRUE(write_table_file(*t, format, path));
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

TEST(ColumnarTable, FileThatCannotBeCreatedGivesTheSystemText) {
  testing::TempDir dir;
  TableBuilder builder;
  builder.append_row(JsonRow{i(1)});
  auto table = builder.finish();
  ASSERT_TRUE(table);
  // The writer doesn't create the missing folder, and the error is the bare system text without
  // the path.
  auto ok = write_table_file(*table, FileFormat::Parquet, dir.file("missing/out.parquet"));
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "No such file or directory");
}

TEST(ColumnarTable, IdentifierChoosesTheFile) {
  // Comparing function addresses shows which writer is chosen without running it.
  EXPECT_EQ(writer_entry(format_from_identifier("parquet")).batch, &make_parquet_batch_writer);
  EXPECT_EQ(writer_entry(format_from_identifier("parquet")).sheets, &write_parquet_sheets);
  for (const char* id : {"feather", "arrow"}) {
    EXPECT_EQ(writer_entry(format_from_identifier(id)).batch, &make_arrow_batch_writer) << id;
    EXPECT_EQ(writer_entry(format_from_identifier(id)).sheets, &write_arrow_sheets) << id;
  }
}

// The multi-sheet branch sends one event with the merged row count; the frame adds 100 %.
TEST(ColumnarSheets, ProgressAndNothingForNoRows) {
  testing::TempDir dir;
  struct Case {
    std::vector<std::vector<std::string>> rows;
    bool include_header;
    std::vector<std::string> events;
    bool file;
  };
  // With the header kept, three rows are merged and two equal events follow. With the header
  // dropped no row is left, so only the closing event is sent, with zero counts at 100 %, and no
  // file appears.
  const Case cases[] = {
      {{{"h"}, {"1"}, {"2"}},
       true,
       {R"({"current":3,"total":3,"percentage":100.0})",
        R"({"current":3,"total":3,"percentage":100.0})"},
       true},
      {{{"h"}}, false, {R"({"current":0,"total":0,"percentage":100.0})"}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The upper-case identifier shows that the request's format is matched without regard to case.
    for (const char* format : {"parquet", "FEATHER"}) {
      SheetsExportRequest req;
      req.sheets = {MultiSheetData{"S", true, c.rows, std::nullopt}};
      // A fresh name per run keeps a file from an earlier case from deciding the existence check.
      req.destinationPath = dir.file("out" + std::to_string(n++));
      req.format = format;
      req.options.includeHeader = c.include_header;
      testing::RecordingEmitter app;
      ASSERT_TRUE(export_sheets_task(app, req)) << format;
      EXPECT_EQ(app.payloads(), c.events) << format;
      EXPECT_EQ(std::filesystem::exists(req.destinationPath), c.file) << format;
      if (c.file) {
        // Wrapping the literal in std::string compares the characters, not two pointers. ARRO is
        // the first four bytes of the Arrow magic.
        EXPECT_EQ(testing::read_file(req.destinationPath).substr(0, 4),
                  format == std::string("parquet") ? "PAR1" : "ARRO")
            << format;
      }
    }
  }
}

}  // namespace
}  // namespace ll::exports::columnar
