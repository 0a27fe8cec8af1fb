#include "cells/text.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ll::cells {
namespace {

// Index of the first byte at or after `i` that is not ASCII, `n` when there is none. Most
// text is ASCII: test sixty-four, sixteen or eight bytes at a time; the runs of ASCII between
// two accented letters are usually longer than sixteen bytes.
std::size_t skip_ascii(const unsigned char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  for (; i + 64 <= n; i += 64) {
    const auto* q = reinterpret_cast<const __m128i*>(p + i);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                                     _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & 0x8080808080808080ULL) != 0) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t utf8_valid_up_to(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = skip_ascii(p, 0, n); i < n; i = skip_ascii(p, i, n)) {
    // A run of non-ASCII characters stays in ICU's loop; offsets there are 32-bit.
    const unsigned char* q = p + i;
    const auto m = static_cast<std::int32_t>(std::min<std::size_t>(n - i, INT32_MAX));
    std::int32_t j = 0;
    while (j < m && q[j] >= 0x80) {
      const std::int32_t at = j;
      UChar32 cp = 0;
      U8_NEXT(q, j, m, cp);
      if (cp < 0) return i + static_cast<std::size_t>(at);
    }
    i += static_cast<std::size_t>(j);
  }
  return n;
}

std::string_view cut_at_character(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t n = limit;
  // text[n] is the first byte left out; when it continues a character, so must its start.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

void append_markup_escaped(std::string& out, std::string_view text, Markup where) {
  const bool xml = where == Markup::XmlText || where == Markup::XmlAttribute;
  const bool attribute = where == Markup::XmlAttribute || where == Markup::HtmlAttribute;
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const auto c = static_cast<unsigned char>(text[i]);
    std::string_view replacement;
    if (c >= 0x80) {
      if (!xml) {
        ++i;
        continue;
      }
      const char32_t cp = next_code_point(text, i, BadUtf8::Report);
      if (cp != kNotUtf8 && is_xml_char(cp)) continue;
      replacement = kReplacementUtf8;
    } else {
      ++i;
      switch (c) {
        case '&':
          replacement = "&amp;";
          break;
        case '<':
          replacement = "&lt;";
          break;
        case '>':
          replacement = "&gt;";
          break;
        case '"':
          if (attribute) replacement = "&quot;";
          break;
        default:
          if (xml && !is_xml_char(c)) replacement = kReplacementUtf8;
          break;
      }
      if (replacement.empty()) continue;
    }
    out.append(text.substr(plain, at - plain));
    out.append(replacement);
    plain = i;
  }
  out.append(text.substr(plain));
}

namespace {
char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool ascii_iequals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower_char(a[i]) != lower[i]) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = ascii_lower_char(ch);
  return out;
}

}  // namespace ll::cells
