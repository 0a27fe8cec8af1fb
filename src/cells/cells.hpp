// Cell values as the readers deliver them, the JSON cells that travel between modules,
// and the conversions between them. Shared by the reading and the export side.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cells/status.hpp"

namespace ll::cells {

// ---- CellValue: one workbook cell as the workbook reader reports it --------------------

struct Empty {
  friend bool operator==(Empty, Empty) = default;
};
struct DateTimeSerial {  // serial day number as stored (whole part = day, fraction = time)
  double serial = 0;
  friend bool operator==(DateTimeSerial, DateTimeSerial) = default;
};
struct IsoDateTimeText {
  std::string text;
  friend bool operator==(const IsoDateTimeText&, const IsoDateTimeText&) = default;
};
struct IsoDurationText {
  std::string text;
  friend bool operator==(const IsoDurationText&, const IsoDurationText&) = default;
};
enum class ErrorValue : std::uint8_t { Div0, NA, Name, Null, Num, Ref, Value, Data };

// Index order is fixed: Empty, Integer, Float, Text, Boolean, DateTimeSerial,
// IsoDateTimeText, IsoDurationText, ErrorValue.
using CellValue = std::variant<Empty, std::int64_t, double, std::string, bool, DateTimeSerial,
                               IsoDateTimeText, IsoDurationText, ErrorValue>;

// "#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!", "#DATA!".
[[nodiscard]] std::string_view error_text(ErrorValue e);

// ---- JsonCell: a cell as a JSON scalar (null, boolean, integer, float, string) ---------

// uint64 holds non-negative integers, int64 negative ones (as the JSON library does);
// both print the same digits.
using JsonCell =
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string>;
using JsonRow = std::vector<JsonCell>;

// ---- Number texts ----------------------------------------------------------------------

// JSON number text of a finite float: shortest round-trip digits; positional with at least
// one fraction digit while the decimal exponent lies in [-5, 15] (1.0, 0.00001,
// 1000000000000000.0), else scientific with a signed exponent (1e+16, 1.5e-7). Zero: 0.0.
// Non-finite input gives its display text. Appends to `out`; allocates only by growing it.
void append_json_number(std::string& out, double v);
[[nodiscard]] std::string json_number_text(double v);

// Display text of a float: shortest round-trip digits, always positional, no point when
// whole (45292, 0.1, 1e20 as "1" + 20 zeros, 0.0000001); "NaN", "inf", "-inf".
void append_display_number(std::string& out, double v);
[[nodiscard]] std::string display_number_text(double v);

// Display text of a cell (Empty gives "").
[[nodiscard]] std::string cell_display_text(const CellValue& cell);

// ---- The five conversions (none fails) -------------------------------------------------

// Typed mapping; `read_cell_to_json_value` is the same function on the reading side.
[[nodiscard]] JsonCell cell_to_json_value(const CellValue& cell);
// Display text as a JSON string.
[[nodiscard]] JsonCell cell_text_to_json_string(const CellValue& cell);
// Delimited-text field rule: integer, else finite float, else the exact text.
[[nodiscard]] JsonCell csv_field_to_json_value(std::string_view field);
// The field unchanged, as a JSON string.
[[nodiscard]] JsonCell csv_field_to_json_string(std::string_view field);
// In-place forms of the two field conversions: a string already held by `out` is reused,
// so converting record after record into one JsonRow allocates only when a text grows.
void csv_field_to_json_value(std::string_view field, JsonCell& out);
void csv_field_to_json_string(std::string_view field, JsonCell& out);
// Row forms: `out` is resized to the row's length and its strings are reused.
void cells_to_json_values(std::span<const CellValue> row, JsonRow& out);
void cells_to_json_strings(std::span<const CellValue> row, JsonRow& out);

// Text a batch text writer puts in its output: null -> "", string -> itself (raw),
// bool -> "true"/"false", number -> its JSON number text.
[[nodiscard]] std::string json_value_to_text(const JsonCell& cell);
void append_json_value_text(std::string& out, const JsonCell& cell);

// ---- JSON serialisation (our own: exact number text, never throws on bad UTF-8) --------

// Appends `s` as a JSON string literal: '"' and '\\' escaped, \b \f \n \r \t, other
// controls as lower-case \u00xx; '/' and non-ASCII bytes raw.
void append_json_string(std::string& out, std::string_view s);
// Appends the cell as JSON: null, true/false, digits, number text, or a string literal.
void append_json_cell(std::string& out, const JsonCell& cell);
// Appends a row as a compact JSON array.
void append_json_row(std::string& out, std::span<const JsonCell> row);

}  // namespace ll::cells
