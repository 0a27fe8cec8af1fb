#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "cells/cells.hpp"
#include "cells/string_slot.hpp"

namespace ll::cells {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Eight ASCII digits in a little-endian word, tested and converted without a loop.
constexpr bool eight_digits(std::uint64_t w) {
  return ((w & 0xF0F0F0F0F0F0F0F0ULL) |
          (((w + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) == 0x3333333333333333ULL;
}
constexpr std::uint64_t eight_digits_value(std::uint64_t w) {
  w = (w & 0x0F0F0F0F0F0F0F0FULL) * 2561 >> 8;
  w = (w & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
  return (w & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32;
}
static_assert(eight_digits(0x3736353433323130ULL) &&
              eight_digits_value(0x3736353433323130ULL) == 1234567);
static_assert(!eight_digits(0x373635343332312FULL) && !eight_digits(0x3A36353433323130ULL));

// Decimal exponent of the first significant digit of a numeral already known to be in
// the grammar, given where its integer and fraction digits lie and its written exponent.
// Only needed to tell overflow from underflow, so the written exponent saturates.
long long magnitude(std::string_view int_digits, std::string_view frac_digits, long long exp) {
  for (std::size_t i = 0; i < int_digits.size(); ++i) {
    if (int_digits[i] != '0') return exp + static_cast<long long>(int_digits.size() - i) - 1;
  }
  for (std::size_t i = 0; i < frac_digits.size(); ++i) {
    if (frac_digits[i] != '0') return exp - static_cast<long long>(i) - 1;
  }
  return 0;
}

enum class FieldKind { Text, Integer, Float };

struct Typed {
  FieldKind kind = FieldKind::Text;
  std::int64_t integer = 0;
  double number = 0;
};

// The field as a whole, untrimmed: [+-]digits is an integer when it fits 64 bits; else
// [+-](digits[.digits]|.digits)([eE][+-]digits)? is a float when the result is finite.
// The words inf, infinity and nan would only give non-finite values, which stay text, so
// they need no branch of their own. from_chars is given only what this grammar accepted:
// on its own it takes "1e" and "0x10" in part and refuses a leading '+'.
Typed type_field(std::string_view f) {
  Typed t;
  const std::size_t n = f.size();
  // Most text is told from a numeral by its first byte alone.
  if (n == 0 || !(is_digit(f[0]) || f[0] == '+' || f[0] == '-' || f[0] == '.')) return t;
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (f[i] == '+' || f[i] == '-')) {
    negative = f[i] == '-';
    ++i;
  }
  const std::size_t int_begin = i;
  std::uint64_t magnitude_value = 0;  // exact while there are at most 19 digits
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, f.data() + i, 8);
      if (!eight_digits(w)) break;
      magnitude_value = magnitude_value * 100000000 + eight_digits_value(w);
      i += 8;
    }
  }
  while (i < n && is_digit(f[i])) {
    magnitude_value = magnitude_value * 10 + static_cast<std::uint64_t>(f[i] - '0');
    ++i;
  }
  const std::string_view int_digits = f.substr(int_begin, i - int_begin);

  if (i == n) {
    if (int_digits.empty()) return t;  // empty, or a sign alone
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (int_digits.size() <= 19 && magnitude_value <= kMax + (negative ? 1 : 0)) {
      t.kind = FieldKind::Integer;
      // Two's complement negation keeps INT64_MIN exact.
      t.integer = negative ? static_cast<std::int64_t>(0 - magnitude_value)
                           : static_cast<std::int64_t>(magnitude_value);
      return t;
    }
    // Out of the 64-bit range: it may still be a float.
  }
  // from_chars reads a '-' itself but not a '+'.
  const char* num_begin = f.data() + (f[0] != '+' ? 0 : 1);
  const char* num_end = f.data() + n;
  std::string_view frac_digits;
  if (i < n && f[i] == '.') {
    ++i;
    const std::size_t frac_begin = i;
    while (i < n && is_digit(f[i])) {
      magnitude_value = magnitude_value * 10 + static_cast<std::uint64_t>(f[i] - '0');
      ++i;
    }
    frac_digits = f.substr(frac_begin, i - frac_begin);
  }
  if (int_digits.empty() && frac_digits.empty()) return t;
  long long exp = 0;
  if (i < n && (f[i] == 'e' || f[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (f[i] == '+' || f[i] == '-')) {
      exp_negative = f[i] == '-';
      ++i;
    }
    const std::size_t exp_begin = i;
    while (i < n && is_digit(f[i])) {
      if (exp < 1'000'000'000) exp = exp * 10 + (f[i] - '0');
      ++i;
    }
    if (i == exp_begin) return t;
    if (exp_negative) exp = -exp;
  }
  if (i != n) return t;

  double v = 0;
  // Clinger's fast path: a mantissa of at most 53 bits and a power of ten up to 10^22 are
  // both exact doubles, so one multiplication or division rounds correctly.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const long long exp10 = exp - static_cast<long long>(frac_digits.size());
  if (int_digits.size() + frac_digits.size() <= 19 && magnitude_value <= (std::uint64_t{1} << 53) &&
      exp10 >= -22 && exp10 <= 22) {
    v = static_cast<double>(magnitude_value);
    v = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
    t.kind = FieldKind::Float;
    t.number = negative ? -v : v;
    return t;
  }
  auto res = std::from_chars(num_begin, num_end, v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars leaves `v` untouched both ways; only an underflow gives a (signed) zero.
    if (magnitude(int_digits, frac_digits, exp) > 0) return t;
    v = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc{} || res.ptr != num_end) {
    return t;
  }
  t.kind = FieldKind::Float;
  t.number = v;
  return t;
}

}  // namespace

void csv_field_to_json_value(std::string_view field, JsonCell& out) {
  Typed t = type_field(field);
  switch (t.kind) {
    case FieldKind::Integer:
      if (t.integer < 0) {
        out = t.integer;
      } else {
        out = static_cast<std::uint64_t>(t.integer);
      }
      return;
    case FieldKind::Float:
      out = t.number;
      return;
    case FieldKind::Text:
      detail::assign_string(out, field);
      return;
  }
}

JsonCell csv_field_to_json_value(std::string_view field) {
  JsonCell out;
  csv_field_to_json_value(field, out);
  return out;
}

JsonCell csv_field_to_json_string(std::string_view field) { return JsonCell{std::string(field)}; }

void csv_field_to_json_string(std::string_view field, JsonCell& out) {
  detail::assign_string(out, field);
}

}  // namespace ll::cells
