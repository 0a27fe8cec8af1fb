#include <charconv>
#include <cstdint>
#include <limits>

#include "cells/cells.hpp"
#include "cells/string_slot.hpp"

namespace ll::cells {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (f[i] == '+' || f[i] == '-')) {
    negative = f[i] == '-';
    ++i;
  }
  const std::size_t int_begin = i;
  while (i < n && is_digit(f[i])) ++i;
  const std::string_view int_digits = f.substr(int_begin, i - int_begin);
  // from_chars reads a '-' itself but not a '+'.
  const char* num_begin = f.data() + (f.empty() || f[0] != '+' ? 0 : 1);
  const char* num_end = f.data() + n;

  if (i == n) {
    if (int_digits.empty()) return t;  // empty, or a sign alone
    auto res = std::from_chars(num_begin, num_end, t.integer);
    if (res.ec == std::errc{}) {
      t.kind = FieldKind::Integer;
      return t;
    }
    // Out of the 64-bit range: it may still be a float.
  }
  std::string_view frac_digits;
  if (i < n && f[i] == '.') {
    ++i;
    const std::size_t frac_begin = i;
    while (i < n && is_digit(f[i])) ++i;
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
    case FieldKind::Float: out = t.number; return;
    case FieldKind::Text: detail::string_slot(out).assign(field); return;
  }
}

JsonCell csv_field_to_json_value(std::string_view field) {
  JsonCell out;
  csv_field_to_json_value(field, out);
  return out;
}

JsonCell csv_field_to_json_string(std::string_view field) { return JsonCell{std::string(field)}; }

void csv_field_to_json_string(std::string_view field, JsonCell& out) {
  detail::string_slot(out).assign(field);
}

}  // namespace ll::cells
