#include "export/writers/xlsx/ooxml_text.hpp"

#include <cstdio>

#include "cells/text.hpp"

namespace ll::exports {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool looks_escaped(std::string_view s, std::size_t i) {
  return s.size() - i >= 7 && s[i] == '_' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
         is_hex(s[i + 2]) && is_hex(s[i + 3]) && is_hex(s[i + 4]) && is_hex(s[i + 5]) &&
         s[i + 6] == '_';
}

// A carriage return is XML, but readers turn it into a line feed.
bool stored_as_is(char32_t c) { return cells::is_xml_char(c) && c != '\r'; }

}  // namespace

std::string_view escape_ooxml_text(std::string_view text, std::string& scratch) {
  std::size_t i = 0;
  // Plain ASCII without underscores or controls is the common case: no copy.
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '_' || b >= 0x80 || (b < 0x20 && b != '\t' && b != '\n')) break;
    ++i;
  }
  if (i == text.size()) return text;

  scratch.assign(text.substr(0, i));
  while (i < text.size()) {
    if (looks_escaped(text, i)) {
      scratch += "_x005F_";
      ++i;
      continue;
    }
    const std::size_t at = i;
    // Bytes that are not UTF-8 come as kNotUtf8, one per maximal subpart.
    const char32_t cp = cells::next_code_point(text, i, cells::BadUtf8::Report);
    if (cp == cells::kNotUtf8) {
      scratch += "_xFFFD_";
    } else if (!stored_as_is(cp)) {
      char buf[16];  // only controls and U+FFFE, U+FFFF get here: four digits
      std::snprintf(buf, sizeof buf, "_x%04X_", static_cast<unsigned>(cp));
      scratch += buf;
    } else {
      scratch.append(text.substr(at, i - at));
    }
  }
  return scratch;
}

std::optional<std::size_t> name_length_in_units(std::string_view name) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < name.size();) {
    const char32_t cp = cells::next_code_point(name, i, cells::BadUtf8::Report);
    if (cp == cells::kNotUtf8 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE ||
        cp == 0xFFFF) {
      return std::nullopt;
    }
    units += cp > 0xFFFF ? 2 : 1;
  }
  return units;
}

}  // namespace ll::exports
