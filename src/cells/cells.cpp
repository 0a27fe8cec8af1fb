/*
 * Converts workbook cells to JSON cells, either keeping their type or as display text. Both routes
 * share append_display_text, which the typed route uses for dates, durations, error values and
 * non-finite floats. The row forms write into the caller's JsonRow so that its elements can be
 * reused.
 */
#include <array>
#include <charconv>
#include <cmath>

#include "cells/cells.hpp"
#include "cells/string_slot.hpp"

namespace ll::cells {
namespace {

using detail::string_slot;

void append_display_text(std::string& out, const CellValue& cell) {
  struct Visitor {
    std::string& out;
    void operator()(Empty) const {}
    void operator()(std::int64_t v) const {
      // The longest value, INT64_MIN, takes 20 characters, so to_chars cannot run out of room and
      // its error code needs no check.
      std::array<char, 24> buf;
      auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
      out.append(buf.data(), res.ptr);
    }
    void operator()(double v) const { append_display_number(out, v); }
    void operator()(const std::string& s) const { out.append(s); }
    void operator()(bool b) const { out.append(b ? "true" : "false"); }
    // A date shows as its bare serial: 45292.5 gives "45292.5", not a calendar date.
    void operator()(DateTimeSerial d) const { append_display_number(out, d.serial); }
    void operator()(const IsoDateTimeText& t) const { out.append(t.text); }
    void operator()(const IsoDurationText& t) const { out.append(t.text); }
    void operator()(ErrorValue e) const { out.append(error_text(e)); }
  };
  std::visit(Visitor{out}, cell);
}

void assign_json_value(const CellValue& cell, JsonCell& out) {
  // The case labels are positions in CellValue, so reordering that variant without changing them
  // makes std::get throw. Positions 5 to 8 take the display text.
  switch (cell.index()) {
    case 0:
      out = std::monostate{};
      return;
    case 1: {
      std::int64_t v = std::get<std::int64_t>(cell);
      // Splits by sign as csv_field_to_json_value does: -5 stays int64, while 0 and 5 become
      // uint64. JsonCells that hold different alternatives compare unequal even when their digits
      // match.
      if (v < 0) {
        out = v;
      } else {
        out = static_cast<std::uint64_t>(v);
      }
      return;
    }
    case 2: {
      double v = std::get<double>(cell);
      if (std::isfinite(v)) {
        out = v;
        return;
      }
      break;  // NaN and infinities travel as their display text
    }
    case 3:
      detail::assign_string(out, std::get<std::string>(cell));
      return;
    case 4:
      out = std::get<bool>(cell);
      return;
    default:
      break;
  }
  // This appends, so string_slot has to hand over an empty string even when `out` held text
  // before.
  append_display_text(string_slot(out), cell);
}

}  // namespace

std::string_view error_text(ErrorValue e) {
  switch (e) {
    case ErrorValue::Div0:
      return "#DIV/0!";
    case ErrorValue::NA:
      return "#N/A";
    case ErrorValue::Name:
      return "#NAME?";
    case ErrorValue::Null:
      return "#NULL!";
    case ErrorValue::Num:
      return "#NUM!";
    case ErrorValue::Ref:
      return "#REF!";
    case ErrorValue::Value:
      return "#VALUE!";
    case ErrorValue::Data:
      return "#DATA!";
  }
  // Reached only by a number outside the named enumerators.
  return "#VALUE!";
}

std::string cell_display_text(const CellValue& cell) {
  std::string out;
  append_display_text(out, cell);
  return out;
}

JsonCell cell_to_json_value(const CellValue& cell) {
  JsonCell out;
  assign_json_value(cell, out);
  return out;
}

JsonCell cell_text_to_json_string(const CellValue& cell) {
  std::string text;
  append_display_text(text, cell);
  return JsonCell{std::move(text)};
}

void cells_to_json_values(std::span<const CellValue> row, JsonRow& out) {
  // Elements that survive the resize keep their old values until the loop overwrites them.
  out.resize(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) assign_json_value(row[i], out[i]);
}

void cells_to_json_strings(std::span<const CellValue> row, JsonRow& out) {
  out.resize(row.size());
  // An Empty cell becomes "" here, where the typed form gives null.
  for (std::size_t i = 0; i < row.size(); ++i) append_display_text(string_slot(out[i]), row[i]);
}

}  // namespace ll::cells
