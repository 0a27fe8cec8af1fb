/*
 * Writes JSON cells as text in two forms: strict JSON, with strings quoted and escaped, and raw
 * text for batch writers. Both dispatch on the cell's type and append to the caller's string
 * without clearing it, so a row is built up piece by piece. They differ for null, strings and
 * non-finite floats.
 */
#include <array>
#include <charconv>
#include <cmath>

#include "cells/cells.hpp"

namespace ll::cells {
namespace {

template <class Int>
void append_integer(std::string& out, Int v) {
  // INT64_MIN and UINT64_MAX both take 20 characters, so the buffer always suffices.
  std::array<char, 24> buf;
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), res.ptr);
}

constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Plain bytes are copied in runs, not singly. For ab"c the quote at index 2 flushes "ab", run
  // becomes 3, and the append after the loop adds the "c".
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    // With a signed char, bytes from 0x80 up would be negative and pass for controls below 0x20.
    auto c = static_cast<unsigned char>(s[i]);
    if (!needs_escape(c)) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void append_json_cell(std::string& out, const JsonCell& cell) {
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) const { out.append("null"); }
    void operator()(bool b) const { out.append(b ? "true" : "false"); }
    void operator()(std::int64_t v) const { append_integer(out, v); }
    void operator()(std::uint64_t v) const { append_integer(out, v); }
    void operator()(double v) const {
      // JSON has no NaN or infinity: such a value travels as its display text.
      if (std::isfinite(v)) {
        append_json_number(out, v);
      } else {
        append_json_string(out, display_number_text(v));
      }
    }
    void operator()(const std::string& s) const { append_json_string(out, s); }
  };
  std::visit(Visitor{out}, cell);
}

void append_json_row(std::string& out, std::span<const JsonCell> row) {
  out.push_back('[');
  for (std::size_t i = 0; i < row.size(); ++i) {
    // A comma goes before each cell but the first, so an empty row gives [].
    if (i) out.push_back(',');
    append_json_cell(out, row[i]);
  }
  out.push_back(']');
}

void append_json_value_text(std::string& out, const JsonCell& cell) {
  struct Visitor {
    std::string& out;
    // Null adds nothing, which makes it look the same as an empty string in the output.
    void operator()(std::monostate) const {}
    void operator()(bool b) const { out.append(b ? "true" : "false"); }
    void operator()(std::int64_t v) const { append_integer(out, v); }
    void operator()(std::uint64_t v) const { append_integer(out, v); }
    // Non-finite values come out bare, as NaN or inf, without the quotes append_json_cell puts
    // around them.
    void operator()(double v) const { append_json_number(out, v); }
    // No quoting or escaping happens here; separators and line breaks inside the text pass through
    // unchanged.
    void operator()(const std::string& s) const { out.append(s); }
  };
  std::visit(Visitor{out}, cell);
}

std::string json_value_to_text(const JsonCell& cell) {
  // A string cell is copied directly, with the same result as the visitor would give.
  if (const auto* s = std::get_if<std::string>(&cell)) return *s;
  std::string out;
  append_json_value_text(out, cell);
  return out;
}

}  // namespace ll::cells
