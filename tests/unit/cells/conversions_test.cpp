/*
 * Checks how a cell becomes a JsonCell, a display text and a JSON text. Two tables drive the
 * parameterized tests: a row's input goes through the functions named in its columns, and the
 * row's name becomes the test's name. Cells are compared through expect_cell, which is stricter
 * than plain equality. The plain tests cover what a table row cannot show, such as a JsonRow
 * filled again by a later call and output appended after text that is already there.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cells/cells.hpp"

namespace ll::cells {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The std::string is spelled out because its constructor from a string_view is explicit.
JsonCell str(std::string_view s) { return JsonCell{std::string(s)}; }

// Compares a JsonCell by kind and value; -0.0 and 0.0 differ.
void expect_cell(const JsonCell& got, const JsonCell& want, std::string_view what) {
  // The kinds must match before std::get below, which throws on the wrong alternative. An unsigned
  // 42 and a signed 42 count as different here. The ASSERT leaves just this helper, so the calling
  // test goes on to its next check.
  ASSERT_EQ(got.index(), want.index()) << what;
  if (const auto* d = std::get_if<double>(&want)) {
    EXPECT_EQ(std::get<double>(got), *d) << what;
    // 0.0 == -0.0 holds, so the comparison above cannot see a lost minus sign.
    EXPECT_EQ(std::signbit(std::get<double>(got)), std::signbit(*d)) << what;
  } else {
    EXPECT_EQ(got, want) << what;
  }
}

// One cell with its two expected results: `typed` keeps the kind where JSON has one for it, `text`
// is shared by the two display forms.
struct CellCase {
  std::string_view name;
  CellValue cell;
  JsonCell typed;         // cell_to_json_value
  std::string_view text;  // cell_text_to_json_string / cell_display_text
};

// A non-negative integer comes out unsigned (42), a negative one signed (-7). A whole float stays
// a float in the typed form but loses its fraction in the text: 3.0 gives "3". Infinities and NaN
// become strings, as JSON has no numeral for them, and date serials become text too rather than
// numbers.
const CellCase kCellCases[] = {
    {"empty", Empty{}, std::monostate{}, ""},
    {"integer", std::int64_t{42}, std::uint64_t{42}, "42"},
    {"negative_integer", std::int64_t{-7}, std::int64_t{-7}, "-7"},
    {"float_whole", 3.0, 3.0, "3"},
    {"float_tenth", 0.1, 0.1, "0.1"},
    {"float_inf", kInf, str("inf"), "inf"},
    {"float_minus_inf", -kInf, str("-inf"), "-inf"},
    {"float_nan", std::numeric_limits<double>::quiet_NaN(), str("NaN"), "NaN"},
    {"text", std::string("a"), str("a"), "a"},
    {"text_looks_numeric", std::string("007"), str("007"), "007"},
    {"boolean_true", true, true, "true"},
    {"boolean_false", false, false, "false"},
    {"date_serial", DateTimeSerial{45292.5}, str("45292.5"), "45292.5"},
    {"date_serial_whole", DateTimeSerial{45292.0}, str("45292"), "45292"},
    {"iso_date_time", IsoDateTimeText{"2024-01-01T12:00:00"}, str("2024-01-01T12:00:00"),
     "2024-01-01T12:00:00"},
    {"iso_duration", IsoDurationText{"PT1H30M"}, str("PT1H30M"), "PT1H30M"},
    {"error_div0", ErrorValue::Div0, str("#DIV/0!"), "#DIV/0!"},
    {"error_data", ErrorValue::Data, str("#DATA!"), "#DATA!"},
};

class CellConversionTest : public testing::TestWithParam<CellCase> {};

TEST_P(CellConversionTest, MapsEveryKind) {
  const CellCase& c = GetParam();
  expect_cell(cell_to_json_value(c.cell), c.typed, "typed");
  // The display form gives a string even for an empty cell: "" here, where the typed form gives
  // null.
  expect_cell(cell_text_to_json_string(c.cell), str(c.text), "display");
  EXPECT_EQ(cell_display_text(c.cell), c.text);
}

// GoogleTest takes letters, digits and underscores in these names and wants them unique within the
// suite, which limits what a `name` in the table may be.
INSTANTIATE_TEST_SUITE_P(Cells, CellConversionTest, testing::ValuesIn(kCellCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The cell table above holds just Div0 and Data; the other codes are pinned here.
TEST(CellConversion, ErrorTexts) {
  const std::pair<ErrorValue, std::string_view> kTexts[] = {
      {ErrorValue::Div0, "#DIV/0!"},  {ErrorValue::NA, "#N/A"},     {ErrorValue::Name, "#NAME?"},
      {ErrorValue::Null, "#NULL!"},   {ErrorValue::Num, "#NUM!"},   {ErrorValue::Ref, "#REF!"},
      {ErrorValue::Value, "#VALUE!"}, {ErrorValue::Data, "#DATA!"},
  };
  for (auto [e, text] : kTexts) EXPECT_EQ(error_text(e), text);
}

// The row forms reuse a JsonRow; a slot that changes kind between rows must not keep
// any of its old value.
TEST(CellConversion, RowFormsReuseTheRow) {
  JsonRow row;
  // The two rows are chosen so that each shared slot changes kind: string to float, float to
  // string, empty to boolean. The second is also one longer, so the row must grow from 3 to 4
  // slots.
  std::vector<CellValue> first = {std::string("a long text that needs its own buffer"), 1.5,
                                  Empty{}};
  std::vector<CellValue> second = {2.0, std::string("b"), true, ErrorValue::Ref};
  cells_to_json_values(first, row);
  ASSERT_EQ(row.size(), 3u);
  expect_cell(row[0], str("a long text that needs its own buffer"), "0");
  cells_to_json_values(second, row);
  ASSERT_EQ(row.size(), 4u);
  expect_cell(row[0], 2.0, "0");
  expect_cell(row[1], str("b"), "1");
  expect_cell(row[2], true, "2");
  expect_cell(row[3], str("#REF!"), "3");

  // Back to the shorter input: the fourth slot left by `second` has to go, and slot 0 turns from a
  // float into a long string again.
  cells_to_json_strings(first, row);
  ASSERT_EQ(row.size(), 3u);
  expect_cell(row[0], str("a long text that needs its own buffer"), "0");
  expect_cell(row[1], str("1.5"), "1");
  expect_cell(row[2], str(""), "2");
  cells_to_json_strings(second, row);
  expect_cell(row[0], str("2"), "0");
  expect_cell(row[1], str("b"), "1");
  expect_cell(row[3], str("#REF!"), "3");
}

// One JsonCell with its two text forms. They differ for null (nothing against "null") and for
// strings, which are raw in `text` but quoted and escaped in `json`.
struct ValueTextCase {
  std::string_view name;
  JsonCell cell;
  std::string_view text;  // json_value_to_text
  std::string_view json;  // append_json_cell
};

// A float keeps a mark that it is one, so 1.0 gives "1.0" and not "1". The two integer limits show
// that no digits are lost by a detour through double.
const ValueTextCase kValueTextCases[] = {
    {"null", std::monostate{}, "", "null"},
    {"string", str("x"), "x", "\"x\""},
    {"string_raw", str("a\"b\\c\n"), "a\"b\\c\n", "\"a\\\"b\\\\c\\n\""},
    {"true", true, "true", "true"},
    {"false", false, "false", "false"},
    {"unsigned", std::uint64_t{12}, "12", "12"},
    {"signed", std::int64_t{-12}, "-12", "-12"},
    {"largest_unsigned", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615",
     "18446744073709551615"},
    {"smallest_signed", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808",
     "-9223372036854775808"},
    {"float_one", 1.0, "1.0", "1.0"},
    {"float_1e16", 1e16, "1e+16", "1e+16"},
    {"float_1_5e_7", 1.5e-7, "1.5e-7", "1.5e-7"},
    // Not produced by the conversions, but a JSON text must never hold a bare inf.
    {"float_inf", kInf, "inf", "\"inf\""},
};

class ValueTextTest : public testing::TestWithParam<ValueTextCase> {};

TEST_P(ValueTextTest, WritesTextAndJson) {
  const ValueTextCase& c = GetParam();
  EXPECT_EQ(json_value_to_text(c.cell), c.text);
  std::string json;
  append_json_cell(json, c.cell);
  EXPECT_EQ(json, c.json);
}

INSTANTIATE_TEST_SUITE_P(Cells, ValueTextTest, testing::ValuesIn(kValueTextCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(JsonText, EscapesStrings) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string_view("\x00\x01\x1f\x0b", 4), "\"\\u0000\\u0001\\u001f\\u000b\""},
      {"a/b", "\"a/b\""},
      {"\x7f", "\"\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
      {"\xFF\xC3", "\"\xFF\xC3\""},  // bad UTF-8 passes through, never throws
  };
  for (auto [in, want] : kCases) {
    std::string out;
    append_json_string(out, in);
    EXPECT_EQ(out, want) << in;
  }
}

TEST(JsonText, WritesCompactRows) {
  const JsonRow row = {std::monostate{}, true, std::uint64_t{7}, std::int64_t{-1}, 0.5, 1e20,
                       str("a,\"b\"")};
  // The leading "=" must survive, which shows that the row is appended and does not replace the
  // string.
  std::string out = "=";
  append_json_row(out, row);
  EXPECT_EQ(out, "=[null,true,7,-1,0.5,1e+20,\"a,\\\"b\\\"\"]");
  out.clear();
  append_json_row(out, {});
  EXPECT_EQ(out, "[]");
}

}  // namespace
}  // namespace ll::cells
