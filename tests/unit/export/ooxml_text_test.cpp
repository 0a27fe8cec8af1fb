// The one stored form of workbook texts; tests/interop/xlsx_texts reads it back from both writers.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "export/writers/xlsx/ooxml_text.hpp"

namespace ll::exports {
namespace {

// A match needs an underscore, an x of either case, four hex digits and a closing underscore. Only
// its first underscore is replaced, by `_x005F_`, so a reader decodes that back to the underscore
// and leaves the rest as text.
TEST(OoxmlText, EscapesWhatAReaderWouldDecodeOrCannotParse) {
  using namespace std::string_view_literals;
  // `text` is a string_view so that the "nul" row keeps its three bytes; through a plain C string
  // it would end at the NUL.
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view stored;
  };
  // In "overlapping" the underscore after 0041 closes one match and opens the next, so it is
  // escaped too.
  const Case cases[] = {
      {"plain", "plain text", "plain text"},
      {"empty", "", ""},
      {"underscore alone", "a_b", "a_b"},
      {"lower x", "_x0041_", "_x005F_x0041_"},
      {"upper x", "_X0041_", "_x005F_X0041_"},
      {"lower hex", "_x00ff_", "_x005F_x00ff_"},
      {"escape at the end", "ab_x0041_", "ab_x005F_x0041_"},
      {"overlapping", "_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},
      {"cut short", "_x0041", "_x0041"},
      {"not hex", "_xZZZZ_", "_xZZZZ_"},
      {"tab and line feed", "a\tb\nc", "a\tb\nc"},
      {"carriage return", "a\r\nb", "a_x000D_\nb"},
      {"controls", "\x01\x1f", "_x0001__x001F_"},
      {"nul", "a\0b"sv, "a_x0000_b"},
      {"non-characters", "\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_"},
      {"C1 controls are XML", "\xC2\x85", "\xC2\x85"},
      {"multi-byte", "日本_x3042_", "日本_x005F_x3042_"},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"stray continuation byte", "a\x80z", "a_xFFFD_z"},
      {"cut sequence", "a\xE6\x97", "a_xFFFD_"},
      {"overlong", "\xC0\xAF", "_xFFFD__xFFFD_"},
      {"encoded surrogate", "\xED\xA0\x80", "_xFFFD__xFFFD__xFFFD_"},
  };
  for (const Case& c : cases) {
    // The scratch string starts with content, so an answer that kept any of it would fail.
    std::string scratch = "left over";
    EXPECT_EQ(escape_ooxml_text(c.text, scratch), c.stored) << c.name;
  }
}

}  // namespace
}  // namespace ll::exports
