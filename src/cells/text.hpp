// The text routines that readers and writers share: one UTF-8 walker, one validator, the cut
// at a character boundary, the characters XML allows, markup escaping and ASCII case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

namespace ll::cells {

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
// What the walker gives for bytes that are not UTF-8 under BadUtf8::Report: no code point.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// What a writer does with bytes that are not UTF-8.
enum class BadUtf8 : std::uint8_t {
  Replace,  // U+FFFD in their place: text that is shown (PDF, RTF, XML, ODS)
  Report,   // kNotUtf8: callers that mark or drop them in their own syntax (OOXML's _xFFFD_)
};

// The code point that starts at byte `i` of `s` (i < s.size()); moves `i` past it. Bytes
// that are not UTF-8 (a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF, a sequence cut short) are taken as their maximal subpart: the longest start of a
// sequence that could still have been valid, at least one byte. Each subpart gives one U+FFFD
// or kNotUtf8, as `policy` says, so "E2 82 41" reads as U+FFFD then "A". Inline, since writers
// call it once a character; never allocates.
[[nodiscard]] inline char32_t next_code_point(std::string_view s, std::size_t& i,
                                              BadUtf8 policy = BadUtf8::Replace) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data() + i);
  if (p[0] < 0x80) {
    ++i;
    return p[0];
  }
  // ICU's offsets are 32-bit: a window of the four bytes a sequence can take.
  const auto window = static_cast<std::int32_t>(s.size() - i < 4 ? s.size() - i : 4);
  std::int32_t used = 0;
  UChar32 c = 0;
  U8_NEXT(p, used, window, c);
  i += static_cast<std::size_t>(used);
  if (c >= 0) return static_cast<char32_t>(c);
  return policy == BadUtf8::Replace ? kReplacementChar : kNotUtf8;
}

// Length of the longest valid UTF-8 prefix of `s` (s.size() when all of it is valid), under
// the walker's rules: it stops where the walker would first give kNotUtf8. Vectorised over
// ASCII; never allocates.
[[nodiscard]] std::size_t utf8_valid_up_to(std::string_view s);
[[nodiscard]] inline bool is_valid_utf8(std::string_view s) {
  return utf8_valid_up_to(s) == s.size();
}

// The longest prefix of `text` of at most `limit` bytes that splits no UTF-8 character (a
// view into `text`).
[[nodiscard]] std::string_view cut_at_character(std::string_view text, std::size_t limit);

// A character that XML 1.0 documents may hold: tab, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD
// and U+10000..U+10FFFF.
[[nodiscard]] constexpr bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

enum class Markup : std::uint8_t { XmlText, XmlAttribute, HtmlText, HtmlAttribute };

// Appends `text` escaped for `where`: "&", "<", ">" as entities, and in attributes also '"';
// everything else unchanged, except that in XML a character that XML does not allow and bytes
// that are not UTF-8 become U+FFFD, so that one cell cannot make the file unreadable.
// Allocates only by growing `out`.
void append_markup_escaped(std::string& out, std::string_view text, Markup where);

// Whether `a` equals `lower` (lower-case ASCII) with A-Z in `a` read as a-z.
[[nodiscard]] bool ascii_iequals(std::string_view a, std::string_view lower);

// `text` with A-Z lower-cased and every other byte kept. Enough for tests against ASCII file
// endings (".csv", ".xlsx"): no non-ASCII character lower-cases to one of those.
[[nodiscard]] std::string ascii_lower(std::string_view text);

}  // namespace ll::cells
