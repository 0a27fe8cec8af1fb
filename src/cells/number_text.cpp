#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cells/cells.hpp"

namespace ll::cells {
namespace {

// A finite double as its shortest round-trip digits d1 d2 ... dn, where d1 stands for
// units of 10^exp.
struct Shortest {
  bool negative = false;
  std::array<char, 20> digits{};  // at most 17 significant digits
  int count = 0;
  int exp = 0;
};

Shortest shortest_digits(double v) {
  // Without a precision, scientific to_chars gives the shortest digits that read back to v;
  // the fixed form would print the exact binary expansion instead.
  std::array<char, 40> buf;
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  const char* p = buf.data();
  const char* end = res.ptr;
  Shortest s;
  if (*p == '-') {
    s.negative = true;
    ++p;
  }
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') s.digits[static_cast<std::size_t>(s.count++)] = *p;
  }
  ++p;  // 'e'
  bool exp_negative = *p == '-';
  ++p;
  int e = 0;
  for (; p != end; ++p) e = e * 10 + (*p - '0');
  s.exp = exp_negative ? -e : e;
  return s;
}

void append_zeros(std::string& out, int n) {
  if (n > 0) out.append(static_cast<std::size_t>(n), '0');
}

// Plain positional digits; `min_fraction` forces ".0" on a whole value.
void append_positional(std::string& out, const Shortest& s, bool min_fraction) {
  if (s.negative) out.push_back('-');
  const char* d = s.digits.data();
  if (s.exp < 0) {
    out.append("0.");
    append_zeros(out, -s.exp - 1);
    out.append(d, static_cast<std::size_t>(s.count));
    return;
  }
  int whole = s.exp + 1;  // digits before the point
  if (s.count <= whole) {
    out.append(d, static_cast<std::size_t>(s.count));
    append_zeros(out, whole - s.count);
    if (min_fraction) out.append(".0");
    return;
  }
  out.append(d, static_cast<std::size_t>(whole));
  out.push_back('.');
  out.append(d + whole, static_cast<std::size_t>(s.count - whole));
}

void append_scientific(std::string& out, const Shortest& s) {
  if (s.negative) out.push_back('-');
  out.push_back(s.digits[0]);
  if (s.count > 1) {
    out.push_back('.');
    out.append(s.digits.data() + 1, static_cast<std::size_t>(s.count - 1));
  }
  out.push_back('e');
  out.push_back(s.exp < 0 ? '-' : '+');
  std::array<char, 8> buf;
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::abs(s.exp));
  out.append(buf.data(), res.ptr);
}

bool append_non_finite(std::string& out, double v) {
  if (std::isnan(v)) {
    out.append("NaN");
    return true;
  }
  if (std::isinf(v)) {
    out.append(v < 0 ? "-inf" : "inf");
    return true;
  }
  return false;
}

}  // namespace

void append_json_number(std::string& out, double v) {
  if (append_non_finite(out, v)) return;
  Shortest s = shortest_digits(v);
  if (s.exp >= -5 && s.exp <= 15) {
    append_positional(out, s, true);
  } else {
    append_scientific(out, s);
  }
}

std::string json_number_text(double v) {
  std::string out;
  append_json_number(out, v);
  return out;
}

void append_display_number(std::string& out, double v) {
  if (append_non_finite(out, v)) return;
  append_positional(out, shortest_digits(v), false);
}

std::string display_number_text(double v) {
  std::string out;
  append_display_number(out, v);
  return out;
}

}  // namespace ll::cells
