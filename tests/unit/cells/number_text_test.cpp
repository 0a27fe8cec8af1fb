/*
 * Checks the two texts a double can be written as: the JSON form, which switches to an exponent
 * for very large and very small values, and the display form, which writes out plain digits. A
 * table pins the exact texts around the switching points. Random values then test the property
 * behind them: either text, read by std::from_chars, gives the same double again.
 */
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "cells/cells.hpp"

namespace ll::cells {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An empty `display` means that the table does not check that text.
struct NumberCase {
  std::string_view name;
  double value;
  std::string_view json;     // JSON number text
  std::string_view display;  // display text
};

// The JSON form is positional from 1e-5 up to 1e15 and uses an exponent at 1e-6 and 1e16. Digits
// stop once they identify the double and zeros fill the rest, so 2^63 is displayed as
// 9223372036854776000 and not as ...5808.
const NumberCase kNumberCases[] = {
    {"five", 5.0, "5.0", "5"},
    {"tenth", 0.1, "0.1", "0.1"},
    {"zero", 0.0, "0.0", "0"},
    {"negative_zero", -0.0, "-0.0", "-0"},
    {"fraction_digits", 12.34, "12.34", "12.34"},
    {"thousand", 1000.0, "1000.0", "1000"},
    {"small_positional", 0.001234, "0.001234", "0.001234"},
    {"exp_15_positional", 1e15, "1000000000000000.0", "1000000000000000"},
    {"exp_16_scientific", 1e16, "1e+16", "10000000000000000"},
    {"exp_minus_5_positional", 1e-5, "0.00001", "0.00001"},
    {"exp_minus_6_scientific", 1e-6, "1e-6", "0.000001"},
    {"scientific_with_digits", 1.5e-7, "1.5e-7", "0.00000015"},
    {"twenty_digits", 123456789012345680000.0, "1.2345678901234568e+20", "123456789012345680000"},
    {"ten_to_20", 1e20, "1e+20", "100000000000000000000"},
    {"display_small", 1e-7, "1e-7", "0.0000001"},
    {"serial_day", 45292.0, "45292.0", "45292"},
    {"serial_time", 45292.5, "45292.5", "45292.5"},
    {"negative", -2.5, "-2.5", "-2.5"},
    {"negative_scientific", -1.25e100, "-1.25e+100", ""},
    {"two_to_63", 9223372036854775808.0, "9.223372036854776e+18", "9223372036854776000"},
    {"largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308", ""},
    {"smallest_subnormal", std::numeric_limits<double>::denorm_min(), "5e-324", ""},
    {"nan", kNaN, "NaN", "NaN"},
    {"inf", kInf, "inf", "inf"},
    {"minus_inf", -kInf, "-inf", "-inf"},
};

class NumberTextTest : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberTextTest, WritesJsonAndDisplayText) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(json_number_text(c.value), c.json);
  if (!c.display.empty()) {
    EXPECT_EQ(display_number_text(c.value), c.display);
  }
  // The "x" in front must still be there afterwards: the function adds to the string and writes
  // the same text as json_number_text.
  std::string appended = "x";
  append_json_number(appended, c.value);
  EXPECT_EQ(appended, "x" + std::string(c.json));
}

INSTANTIATE_TEST_SUITE_P(Cells, NumberTextTest, testing::ValuesIn(kNumberCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Demands that the whole text is one number: from_chars stops quietly at the first character it
// cannot use, so the end pointer is checked too. The checks are EXPECT because ASSERT needs a
// function that returns void.
double read_back(const std::string& text) {
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_EQ(res.ec, std::errc{}) << text;
  EXPECT_EQ(res.ptr, text.data() + text.size()) << text;
  return v;
}

TEST(NumberText, DisplayOfLargeValueIsPlainDigits) {
  // 125 and 98 zeros are 101 digits, which is 1.25e100. In the same way the largest double takes
  // 17 + 292 = 309 digits, and 5e-324 has 323 zeros between the point and its 5.
  EXPECT_EQ(display_number_text(-1.25e100), "-125" + std::string(98, '0'));
  EXPECT_EQ(display_number_text(std::numeric_limits<double>::max()),
            "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(display_number_text(5e-324), "0." + std::string(323, '0') + "5");
}

// Random bit patterns cover every exponent; both texts must read back to the same value.
TEST(NumberText, RandomValuesRoundTrip) {
  std::mt19937_64 rng(20240101);
  for (int k = 0; k < 200000; ++k) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // NaN and the infinities have no numeral to read back, and their texts hold neither a point
    // nor an exponent.
    if (!std::isfinite(v)) continue;
    std::string json = json_number_text(v);
    const double back = read_back(json);
    std::uint64_t back_bits;
    std::memcpy(&back_bits, &back, sizeof back);
    ASSERT_EQ(back_bits, bits) << json;  // the very value, sign of zero included
    // The point or the exponent tells a reader that the number is a float, even when its value is
    // whole.
    ASSERT_TRUE(json.find('.') != std::string::npos || json.find('e') != std::string::npos) << json;
    // Display text grows with the exponent, to about 30 digits at these bounds, so wider values
    // are left to the fixed cases above.
    if (std::fabs(v) > 1e-30 && std::fabs(v) < 1e30) {
      std::string display = display_number_text(v);
      ASSERT_EQ(display.find('e'), std::string::npos) << display;
      ASSERT_EQ(read_back(display), v) << display;
    }
  }
}

}  // namespace
}  // namespace ll::cells
