/*
 * Checks the UTF-8 walker and validator, the XML character test, markup escaping, cutting at a
 * byte limit and ASCII case handling. The walker and the validator are held against each other:
 * the first offset the walker reports as bad must be the one the validator returns. Inputs are
 * mostly written as byte escapes, so that broken sequences can be stated exactly.
 */
#include "cells/text.hpp"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace ll::cells {
namespace {

// Each input walked to its end under both policies. Bad bytes go as maximal subparts, so a
// cut sequence is one replacement and the byte that cut it starts the next character.
struct WalkCase {
  std::string_view name, input;
  std::vector<char32_t> replaced;  // BadUtf8::Replace; Report gives kNotUtf8 for each U+FFFD here
  bool valid;
};
constexpr char32_t R = kReplacementChar;
// clang-format off
const WalkCase kWalkCases[] = {
    {"empty", "", {}, true},
    {"ascii", "a\n", {'a', '\n'}, true},
    {"two_to_four_bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}, true},
    {"highest", "\xF4\x8F\xBF\xBF", {0x10FFFF}, true},
    {"stray_continuation", "a\x80z", {'a', R, 'z'}, false},
    {"cut_by_ascii", "\xE2\x82" "A", {R, 'A'}, false},
    {"cut_at_end", "a\xE6\x97", {'a', R}, false},
    {"overlong", "\xC0\xAF", {R, R}, false},
    {"overlong_three", "\xE0\x9F\xBF", {R, R, R}, false},
    {"surrogate", "\xED\xA0\x80" "s", {R, R, R, 's'}, false},
    {"above_max", "\xF4\x90\x80\x80", {R, R, R, R}, false},
    {"never_a_lead", "\xF5\xFF", {R, R}, false},
    {"lead_then_lead", "\xC3\xC3\xA9", {R, 0xE9}, false},
};
// clang-format on
class WalkTest : public testing::TestWithParam<WalkCase> {};
// next_code_point moves `i` past what it consumed, so both loops end just because even a bad byte
// advances it. How far it moves decides the count of replacements: E2 82 before "A" is the start
// of a valid character and gives one, while in E0 9F BF the 9F cannot follow E0, so each of the
// three bytes gives its own.
TEST_P(WalkTest, WalksEveryCharacter) {
  const WalkCase& c = GetParam();
  std::vector<char32_t> replaced, reported;
  for (std::size_t i = 0; i < c.input.size();) replaced.push_back(next_code_point(c.input, i));
  // The input's size stands for "nothing bad found", which is also what utf8_valid_up_to returns
  // for valid text.
  std::size_t first_bad = c.input.size();
  for (std::size_t i = 0; i < c.input.size();) {
    // The start is saved before the call moves `i`. For "a\x80z" the second call starts at 1 and
    // reports a bad byte, so first_bad becomes 1 and later ones leave it alone.
    const std::size_t at = i;
    const char32_t cp = next_code_point(c.input, i, BadUtf8::Report);
    reported.push_back(cp == kNotUtf8 ? R : cp);
    if (cp == kNotUtf8 && first_bad == c.input.size()) first_bad = at;
  }
  EXPECT_EQ(replaced, c.replaced);
  EXPECT_EQ(reported, c.replaced);
  EXPECT_EQ(is_valid_utf8(c.input), c.valid);
  EXPECT_EQ(utf8_valid_up_to(c.input), first_bad);
}
INSTANTIATE_TEST_SUITE_P(Text, WalkTest, testing::ValuesIn(kWalkCases),
                         [](const auto& p) { return std::string(p.param.name); });

// U+FFFD written in the input as three proper bytes is a valid character. Under Report it must
// come back as itself and not as kNotUtf8, or a caller could not tell it from damage.
TEST(Text, ReportKeepsARealReplacementCharacter) {
  std::size_t i = 0;
  EXPECT_EQ(next_code_point(kReplacementUtf8, i, BadUtf8::Report), R);
  EXPECT_EQ(i, 3u);
}

// Every sequence, valid or not, at every offset in a long ASCII run, so that the 64-, 16- and
// 8-byte steps meet it at each position of their blocks.
TEST(Text, ValidatorFindsTheFirstBadSequenceAtEveryOffset) {
  struct Seq {
    std::string_view bytes;
    bool valid;
  };
  // clang-format off
  const Seq kSeqs[] = {
      {"\xC3\xA9", true},          {"\xE2\x82\xAC", true},     {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},  {"\xC0\xAF", false},        {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},     {"\xED\xA0\x80", false},    {"\xF0\x8F\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false}, {"\x80", false},
      {"\xC3(", false},            {"\xE2\x82(", false},        {"\xFF", false},
  };
  // clang-format on
  for (const Seq& seq : kSeqs) {
    // 80 offsets take the sequence through each position of a 64-byte block and 16 bytes into the
    // next, so it also straddles the border. The 37 bytes behind it keep it away from the end of
    // the string.
    for (std::size_t at = 0; at < 80; ++at) {
      std::string s = std::string(at, 'a') + std::string(seq.bytes) + std::string(37, 'b');
      // The answer for a bad sequence is its first byte, even if a later byte is the wrong one: C3
      // followed by "(" at offset 10 gives 10, not 11.
      EXPECT_EQ(utf8_valid_up_to(s), seq.valid ? s.size() : at) << "offset " << at;
      // Cut at the end: a sequence missing its last byte is invalid from its first.
      std::string cut =
          std::string(at, 'a') + std::string(seq.bytes.substr(0, seq.bytes.size() - 1));
      // Bad sequences are left out because losing the last byte can remove the fault: 0x80 alone
      // would leave nothing but ASCII.
      if (seq.valid) {
        EXPECT_EQ(utf8_valid_up_to(cut), at) << "cut at offset " << at;
      }
    }
  }
}

// The values sit on both sides of each border, such as D7FF and D800, DFFF and E000, FFFD and
// FFFE, 10FFFF and 110000. kNotUtf8 is refused too, so a bad byte from the walker cannot pass as a
// character.
TEST(Text, XmlCharsAtEachBoundary) {
  const char32_t allowed[] = {0x9, 0xA, 0xD, 0x20, 0xD7FF, 0xE000, 0xFFFD, 0x10000, 0x10FFFF};
  const char32_t refused[] = {0x0,    0x8,    0xB,    0xC,      0x1F,    0xD800,
                              0xDFFF, 0xFFFE, 0xFFFF, 0x110000, kNotUtf8};
  // The cast gives a readable number; C++20 deletes stream output of a char32_t.
  for (const char32_t c : allowed)
    EXPECT_TRUE(is_xml_char(c)) << std::hex << static_cast<std::uint32_t>(c);
  for (const char32_t c : refused)
    EXPECT_FALSE(is_xml_char(c)) << std::hex << static_cast<std::uint32_t>(c);
}

// `where` decides two things in the table. A double quote is escaped in attributes but not in
// text, while an apostrophe is left alone in both. The XML targets turn bad bytes and characters
// XML forbids into U+FFFD; the HTML targets pass them through.
struct EscapeCase {
  std::string_view name, input;
  Markup where;
  std::string_view expected;
};
// clang-format off
const EscapeCase kEscapeCases[] = {
    {"markup", "a&b<c>d", Markup::XmlText, "a&amp;b&lt;c&gt;d"},
    {"entity_in_text", "&lt;", Markup::HtmlText, "&amp;lt;"},
    {"quotes_in_text", "\"it's\"", Markup::XmlText, "\"it's\""},
    {"quote_in_attribute", "\"it's\"", Markup::HtmlAttribute, "&quot;it's&quot;"},
    {"line_breaks_kept", "a\r\nb\tc", Markup::XmlAttribute, "a\r\nb\tc"},
    {"xml_controls", std::string_view("\x00\x01\x1f!", 4), Markup::XmlText, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
    {"xml_nonchars", "a\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBDz", Markup::XmlAttribute,
     "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
    {"xml_keeps_other_ef", "\xEF\xBC\xA1", Markup::XmlText, "\xEF\xBC\xA1"},
    {"xml_bad_bytes", "a\xE2\x82<\xFF", Markup::XmlText, "a\xEF\xBF\xBD&lt;\xEF\xBF\xBD"},
    {"xml_keeps_astral", "\xF0\x9F\x98\x80&", Markup::XmlText, "\xF0\x9F\x98\x80&amp;"},
    {"html_controls_unchanged", "\x01", Markup::HtmlText, "\x01"},
    {"html_bytes_unchanged", "\xFF\xEF\xBF\xBE", Markup::HtmlAttribute, "\xFF\xEF\xBF\xBE"},
    {"empty", "", Markup::XmlText, ""},
};
// clang-format on
class MarkupEscapeTest : public testing::TestWithParam<EscapeCase> {};
TEST_P(MarkupEscapeTest, Escapes) {
  const EscapeCase& c = GetParam();
  // The "<" already in the string must stay as it is: escaping applies to the added input, not to
  // what was there before.
  std::string out = "<";
  append_markup_escaped(out, c.input, c.where);
  EXPECT_EQ(out, "<" + std::string(c.expected));
}
INSTANTIATE_TEST_SUITE_P(Text, MarkupEscapeTest, testing::ValuesIn(kEscapeCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The limit counts bytes, and a character that would cross it is dropped whole. "€" takes three
// bytes, so a limit of 2 leaves nothing, and a limit beyond the end returns the full text.
TEST(Text, CutKeepsWholeCharacters) {
  const std::string a254(254, 'a'), a253(253, 'a');
  // clang-format off
  const std::tuple<std::string, std::size_t, std::string> cases[] = {
      {"abc", 5, "abc"},
      {std::string(256, 'x'), 255, std::string(255, 'x')},
      {a254 + "é", 255, a254},                      // é is bytes 255 and 256: cut to 254
      {a254 + "é", 256, a254 + "é"},
      {a254 + "éz", 256, a254 + "é"},
      {a253 + "é", 255, a253 + "é"},                // 255 bytes, kept whole
      {a253 + "😀", 255, a253},                     // a four-byte character across the limit
      {"€", 2, ""},
  };
  // clang-format on
  for (const auto& [text, limit, want] : cases) {
    EXPECT_EQ(std::string(cut_at_character(text, limit)), want)
        << text.size() << " bytes, limit " << limit;
  }
}

TEST(Text, AsciiCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Book.XLSX"), "book.xlsx");
  EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\xA9@[`{"),
            "\xC3\x89t\xC3\xA9@[`{");  // É kept; @ [ ` { are next to the letters
  EXPECT_EQ(ascii_lower(""), "");
  EXPECT_TRUE(ascii_iequals("InFinity", "infinity"));
  EXPECT_TRUE(ascii_iequals("", ""));
  EXPECT_FALSE(ascii_iequals("inf", "infinity"));
  // "[" (0x5B) and "{" (0x7B) differ by the bit 0x20, just as "A" and "a" do, so a comparison that
  // ignored that bit for all bytes would call them equal. The second bytes of É and é, 0x89 and
  // 0xA9, differ by the same bit.
  EXPECT_FALSE(ascii_iequals("[nf", "{nf"));
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));  // É is no é here
}

}  // namespace
}  // namespace ll::cells
