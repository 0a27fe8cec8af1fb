/*
 * Checks how a CSV field is typed as an integer, a float or plain text. A table gives the field,
 * the expected kind and the text the typed value is written as; further tests build numerals too
 * long for a table row and feed the number writers' output back into the reader. A field that is
 * not wholly a numeral, or whose value is too large for a double, has to stay text unchanged,
 * while a value too small becomes zero.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "cells/cells.hpp"

namespace ll::cells {
namespace {

// Int stands for both integer alternatives of JsonCell; the test picks signed or unsigned by the
// sign of the expected value.
enum class Kind { Int, Float, Text };

// Just the members that belong to `kind` are read, so a Text row can stop after its kind and leave
// the rest at their defaults.
struct FieldCase {
  std::string_view name;
  std::string_view field;
  Kind kind;
  std::int64_t integer = 0;    // for Int
  double number = 0;           // for Float
  std::string_view text = "";  // json_value_to_text of the typed value
};

// Text cases carry their own field as the expected text.
const FieldCase kFieldCases[] = {
    {"leading_zeros", "007", Kind::Int, 7, 0, "7"},
    {"negative", "-12", Kind::Int, -12, 0, "-12"},
    {"plus_sign", "+5", Kind::Int, 5, 0, "5"},
    {"minus_zero", "-0", Kind::Int, 0, 0, "0"},
    {"int64_max", "9223372036854775807", Kind::Int, 9223372036854775807, 0, "9223372036854775807"},
    {"int64_min", "-9223372036854775808", Kind::Int, INT64_MIN, 0, "-9223372036854775808"},
    {"int64_max_plus_one", "9223372036854775808", Kind::Float, 0, 9223372036854775808.0,
     "9.223372036854776e+18"},
    {"twenty_digits", "12345678901234567890", Kind::Float, 0, 12345678901234567890.0,
     "1.2345678901234567e+19"},
    {"below_int64_min", "-9223372036854775809", Kind::Float, 0, -9223372036854775808.0,
     "-9.223372036854776e+18"},
    {"trailing_zero", "1.50", Kind::Float, 0, 1.5, "1.5"},
    {"point_first", ".5", Kind::Float, 0, 0.5, "0.5"},
    {"point_last", "1.", Kind::Float, 0, 1.0, "1.0"},
    {"exponent_upper", "1E3", Kind::Float, 0, 1000.0, "1000.0"},
    {"exponent_lower", "1e3", Kind::Float, 0, 1000.0, "1000.0"},
    {"exponent_signed", "-2.5e-3", Kind::Float, 0, -0.0025, "-0.0025"},
    {"plus_float", "+.5e+1", Kind::Float, 0, 5.0, "5.0"},
    {"negative_zero_float", "-0.0", Kind::Float, 0, -0.0, "-0.0"},
    {"underflow", "1e-400", Kind::Float, 0, 0.0, "0.0"},
    {"underflow_negative", "-1e-400", Kind::Float, 0, -0.0, "-0.0"},
    {"underflow_long_fraction", "0.000000000000000000000000000000000000001e-300", Kind::Float, 0,
     0.0, "0.0"},
    {"subnormal", "5e-324", Kind::Float, 0, 5e-324, "5e-324"},
    {"huge_exponent_of_zero", "0e999999999999999999999", Kind::Float, 0, 0.0, "0.0"},
    {"overflow", "1e400", Kind::Text},
    {"overflow_huge_exponent", "1e99999999999999999999", Kind::Text},
    {"nan", "nan", Kind::Text},
    {"inf_upper", "INF", Kind::Text},
    {"minus_infinity", "-Infinity", Kind::Text},
    {"empty", "", Kind::Text},
    {"blank_before", " 5", Kind::Text},
    {"blank_after", "5 ", Kind::Text},
    {"thousands", "1,000", Kind::Text},
    {"underscore", "1_000", Kind::Text},
    {"hex", "0x1A", Kind::Text},
    {"hex_float", "0x1p3", Kind::Text},
    {"sign_alone", "-", Kind::Text},
    {"plus_alone", "+", Kind::Text},
    {"two_signs", "+-5", Kind::Text},
    {"point_alone", ".", Kind::Text},
    {"signed_point", "-.", Kind::Text},
    {"exponent_without_digits", "1e", Kind::Text},
    {"exponent_sign_only", "1e+", Kind::Text},
    {"exponent_alone", "e5", Kind::Text},
    {"two_points", "1.2.3", Kind::Text},
    {"trailing_letter", "12a", Kind::Text},
    {"text", "hello", Kind::Text},
};

class FieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldTest, TypesTheField) {
  const FieldCase& c = GetParam();
  JsonCell got = csv_field_to_json_value(c.field);
  switch (c.kind) {
    case Kind::Int:
      // Signed cells are expected for negative values alone. "-0" has the value 0, so it must
      // arrive as an unsigned 0, and INT64_MIN is the lowest value still typed as an integer.
      if (c.integer < 0) {
        ASSERT_TRUE(std::holds_alternative<std::int64_t>(got));
        EXPECT_EQ(std::get<std::int64_t>(got), c.integer);
      } else {
        ASSERT_TRUE(std::holds_alternative<std::uint64_t>(got));
        EXPECT_EQ(std::get<std::uint64_t>(got), static_cast<std::uint64_t>(c.integer));
      }
      // The text is made from the value and not from the field, so "007" gives "7" and "+5" gives
      // "5".
      EXPECT_EQ(json_value_to_text(got), c.text);
      break;
    case Kind::Float:
      ASSERT_TRUE(std::holds_alternative<double>(got));
      EXPECT_EQ(std::get<double>(got), c.number);
      // The sign must outlive an underflow: "-1e-400" is too small for a double and becomes -0.0,
      // which compares equal to 0.0.
      EXPECT_EQ(std::signbit(std::get<double>(got)), std::signbit(c.number));
      EXPECT_EQ(json_value_to_text(got), c.text);
      break;
    case Kind::Text:
      ASSERT_TRUE(std::holds_alternative<std::string>(got));
      // An overflowing numeral such as "1e400" lands here as well: it keeps its characters and
      // does not become infinity. The same goes for "nan" and "INF", although common number
      // parsers accept them.
      EXPECT_EQ(std::get<std::string>(got), c.field);
      break;
  }
  // The display-text variant keeps every field as it is.
  EXPECT_EQ(csv_field_to_json_string(c.field), JsonCell{std::string(c.field)});
}

INSTANTIATE_TEST_SUITE_P(Cells, FieldTest, testing::ValuesIn(kFieldCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A numeral beyond the float range by its digits, not its exponent, is infinite too.
TEST(Field, LongNumeralsOverflowOrRound) {
  // 17 digits and 292 zeros make a 309-digit whole part, about 1.7976931348623159e308. That lies
  // beyond the point where rounding still reaches the largest double, so the field stays text.
  std::string over = "17976931348623159" + std::string(292, '0') + ".5";
  EXPECT_EQ(csv_field_to_json_value(over), JsonCell{over});
  // The same length but ending in ...57 rounds to the largest double. It has neither point nor
  // exponent, yet becomes a float because it is far outside the integer range.
  std::string max = "17976931348623157" + std::string(292, '0');
  EXPECT_EQ(csv_field_to_json_value(max), JsonCell{1.7976931348623157e308});
  // The value is 1e-401, below the smallest subnormal, and gives zero rather than text.
  std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(csv_field_to_json_value(tiny), JsonCell{0.0});
}

// Every number text the writers produce reads back as the same float, over random bit
// patterns and over short decimals, where the reader takes its quick path.
TEST(Field, NumberTextsReadBackExactly) {
  // The fixed seed makes a failure repeat on the next run.
  std::mt19937_64 rng(7);
  auto check = [](double v) {
    // Both writers are checked because their texts differ: 5.0 is "5.0" in JSON form and "5" for
    // display. The second reads back as an integer cell, so the integer branches compare after a
    // cast to double. The sign check sits in the float branch alone, as an integer cell cannot
    // hold a negative zero.
    for (const std::string& text : {json_number_text(v), display_number_text(v)}) {
      JsonCell got = csv_field_to_json_value(text);
      if (const auto* u = std::get_if<std::uint64_t>(&got)) {
        ASSERT_EQ(static_cast<double>(*u), v) << text;
      } else if (const auto* s = std::get_if<std::int64_t>(&got)) {
        ASSERT_EQ(static_cast<double>(*s), v) << text;
      } else {
        ASSERT_TRUE(std::holds_alternative<double>(got)) << text;
        ASSERT_EQ(std::get<double>(got), v) << text;
        ASSERT_EQ(std::signbit(std::get<double>(got)), std::signbit(v)) << text;
      }
    }
  };
  for (int k = 0; k < 100000; ++k) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // NaN and the infinities are left out since they read back as text. The bounds also limit the
    // length of the display text, which is written without an exponent.
    if (std::isfinite(v) && std::fabs(v) < 1e300 && std::fabs(v) > 1e-300) check(v);
    // Decimals with few digits: cents, rates, exact binary fractions near rounding ties.
    check(static_cast<double>(static_cast<std::int64_t>(rng() % 2000000000) - 1000000000) / 100.0);
    // 997 is prime and divides no power of ten, so most quotients have no finite decimal form and
    // need many digits.
    check(static_cast<double>(rng() % 100000000) / 997.0);
    // An integer below 2^53 fits a double exactly and ldexp changes just the exponent, so the
    // value is exact. Its decimal form can lie very near the midpoint of two shorter ones.
    check(std::ldexp(static_cast<double>(rng() % (std::uint64_t{1} << 53)),
                     -static_cast<int>(rng() % 80)));
  }
}

// One cell goes through string, integer and string again, so an old value left behind in any step
// would show. An empty field gives an empty string and not null, and the string form leaves "1.5"
// untyped.
TEST(Field, InPlaceFormReplacesTheOldValue) {
  JsonCell cell = std::string("previous text");
  csv_field_to_json_value("12", cell);
  EXPECT_EQ(cell, JsonCell{std::uint64_t{12}});
  csv_field_to_json_value("abc", cell);
  EXPECT_EQ(cell, JsonCell{std::string("abc")});
  csv_field_to_json_value("", cell);
  EXPECT_EQ(cell, JsonCell{std::string()});
  csv_field_to_json_string("1.5", cell);
  EXPECT_EQ(cell, JsonCell{std::string("1.5")});
}

}  // namespace
}  // namespace ll::cells
