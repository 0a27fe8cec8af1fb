// Number texts: a field parsed as a number prints back to the same value, and every double
// printed as JSON or display text parses back to itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "cells/cells.hpp"

namespace {

using ll::cells::JsonCell;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The value a parsed text stands for, when it is a number.
bool numeric(const JsonCell& c, double& out) {
  if (const auto* i = std::get_if<std::int64_t>(&c)) return out = static_cast<double>(*i), true;
  if (const auto* u = std::get_if<std::uint64_t>(&c)) return out = static_cast<double>(*u), true;
  if (const auto* d = std::get_if<double>(&c)) return out = *d, true;
  return false;
}

void check_double(double v) {
  if (!std::isfinite(v)) {
    // Not numbers to the field rule: the text stays text.
    const JsonCell back = ll::cells::csv_field_to_json_value(ll::cells::json_number_text(v));
    if (!std::holds_alternative<std::string>(back)) std::abort();
    return;
  }
  const std::string json = ll::cells::json_number_text(v);
  const JsonCell j = ll::cells::csv_field_to_json_value(json);
  const auto* jd = std::get_if<double>(&j);
  if (jd == nullptr || !same_bits(*jd, v)) std::abort();

  // The display text may read back as an integer ("45292"); equal value, sign of zero aside.
  const std::string display = ll::cells::display_number_text(v);
  double back = 0;
  if (!numeric(ll::cells::csv_field_to_json_value(display), back) || back != v) std::abort();
  if (display.find_first_of("eE") != std::string::npos) std::abort();  // always positional
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof(double)) {
    double v;
    std::memcpy(&v, data, sizeof v);
    check_double(v);
  }
  const std::string_view field(reinterpret_cast<const char*>(data), size);
  const JsonCell cell = ll::cells::csv_field_to_json_value(field);
  if (const auto* s = std::get_if<std::string>(&cell)) {
    if (*s != field) std::abort();  // text is kept exactly
    return 0;
  }
  if (const auto* d = std::get_if<double>(&cell)) {
    check_double(*d);
    return 0;
  }
  // Integers print as their digits and read back unchanged.
  std::string text;
  ll::cells::append_json_cell(text, cell);
  if (ll::cells::csv_field_to_json_value(text) != cell) std::abort();
  return 0;
}
