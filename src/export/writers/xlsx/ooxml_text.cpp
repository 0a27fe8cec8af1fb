#include "export/writers/xlsx/ooxml_text.hpp"

#include <cstdio>

namespace ll::exports {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool looks_escaped(std::string_view s, std::size_t i) {
  return s.size() - i >= 7 && s[i] == '_' && (s[i + 1] == 'x' || s[i + 1] == 'X') && is_hex(s[i + 2]) &&
         is_hex(s[i + 3]) && is_hex(s[i + 4]) && is_hex(s[i + 5]) && s[i + 6] == '_';
}

bool stored_as_is(char32_t c) {
  return c == 0x9 || c == 0xA || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr char32_t kBad = 0xFFFFFFFF;

// One UTF-8 sequence at `i`; a byte that starts none reads as kBad with length 1.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b < 0x80) return b;
  std::size_t need = 0;
  char32_t cp = 0;
  char32_t least = 0;  // overlong forms are not UTF-8
  if ((b & 0xE0) == 0xC0) {
    need = 1, cp = b & 0x1Fu, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    need = 2, cp = b & 0x0Fu, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    need = 3, cp = b & 0x07u, least = 0x10000;
  } else {
    return kBad;
  }
  if (s.size() - i <= need) return kBad;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return kBad;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kBad;
  len = need + 1;
  return cp;
}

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
    std::size_t len = 1;
    const char32_t cp = code_point_at(text, i, len);
    if (cp == kBad) {
      scratch += "_xFFFD_";
    } else if (!stored_as_is(cp)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "_x%04X_", static_cast<unsigned>(cp));
      scratch += buf;
    } else {
      scratch.append(text.substr(i, len));
    }
    i += len;
  }
  return scratch;
}

}  // namespace ll::exports
