// The reader's small pure pieces: cell references, relationship targets, date formats
// and the _xHHHH_ escapes of stored texts.
#include <gtest/gtest.h>

#include <string>

#include "sources/xlsx/package.hpp"
#include "sources/xlsx/sheet_reader.hpp"
#include "sources/xlsx/styles.hpp"
#include "sources/xlsx/xml.hpp"

namespace ll::sources::xlsx {
namespace {

// The row and col fields are zero-based and matter only when ok is true. The name becomes part of
// the test name, so it must be unique within the table and use only letters, digits and
// underscores; the other tables here follow the same rule.
struct RefCase {
  std::string_view name, ref;
  bool ok;
  std::uint32_t row, col;
};
// AA is the 27th column, hence index 26. XFD is 24 * 676 + 6 * 26 + 4 = 16384, hence index 16383,
// and XFE is the first column past the limit.
const RefCase kRefCases[] = {
    {"a1", "A1", true, 0, 0},
    {"lower_case", "b12", true, 11, 1},
    {"two_letters", "AA10", true, 9, 26},
    {"last_cell", "XFD1048576", true, 1048575, 16383},
    {"column_past_xfd", "XFE1", false, 0, 0},
    {"four_letters", "AAAA1", false, 0, 0},
    {"row_past_limit", "A1048577", false, 0, 0},
    {"row_zero", "A0", false, 0, 0},
    {"no_row", "A", false, 0, 0},
    {"no_column", "12", false, 0, 0},
    {"digits_first", "1A", false, 0, 0},
    {"absolute", "$A$1", false, 0, 0},
    {"trailing_junk", "A1x", false, 0, 0},
    {"huge_row", "A99999999999", false, 0, 0},
    {"empty", "", false, 0, 0},
};
class CellRefTest : public testing::TestWithParam<RefCase> {};
TEST_P(CellRefTest, Parses) {
  const RefCase& c = GetParam();
  // No accepted case expects 7, so an output that parse_cell_ref left unwritten would show up as a
  // mismatch.
  std::uint32_t row = 7, col = 7;
  ASSERT_EQ(parse_cell_ref(c.ref, row, col), c.ok);
  if (c.ok) {
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(col, c.col);
  }
}
INSTANTIATE_TEST_SUITE_P(Xlsx, CellRefTest, testing::ValuesIn(kRefCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The target is resolved against the folder of the source part. An empty resolved path means that
// the target was refused.
struct TargetCase {
  std::string_view name, source, target, resolved;
};
// From xl/workbook.xml, "../xl/./sheet.xml" starts in xl, climbs to the root, enters xl again and
// ignores the dot, giving xl/sheet.xml. One more ".." would leave the package, so such targets
// yield an empty path, also when they begin with a slash.
const TargetCase kTargetCases[] = {
    {"relative", "xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
    {"absolute", "xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
    {"from_root_part", "", "xl/workbook.xml", "xl/workbook.xml"},
    {"dot_dot_inside", "xl/workbook.xml", "../xl/./sheet.xml", "xl/sheet.xml"},
    {"percent_encoded", "xl/workbook.xml", "worksheets/my%20sheet.xml",
     "xl/worksheets/my sheet.xml"},
    {"climbs_above_root", "xl/workbook.xml", "../../evil.xml", ""},
    {"absolute_climbs", "xl/workbook.xml", "/../evil.xml", ""},
    {"bad_percent_kept", "xl/workbook.xml", "a%zz.xml", "xl/a%zz.xml"},
};
class TargetTest : public testing::TestWithParam<TargetCase> {};
TEST_P(TargetTest, Resolves) {
  const TargetCase& c = GetParam();
  EXPECT_EQ(resolve_target(c.source, c.target), c.resolved);
}
INSTANTIATE_TEST_SUITE_P(Xlsx, TargetTest, testing::ValuesIn(kTargetCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct FormatCase {
  std::string_view name, code;
  bool is_date;
};
// Letters such as d, m, y and h count only as live format codes. Quoted text, a letter after a
// backslash, colours like [RED] and locale tags do not make a date, while the bracketed elapsed
// units [h] and [mm] do.
const FormatCase kFormatCases[] = {
    {"general", "General", false},
    {"general_upper", "GENERAL", false},
    {"text", "@", false},
    {"scientific", "0.00E+00", false},
    {"colour_section", "0;[RED]0", false},
    {"accounting", "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", false},
    {"quoted_letters", "0.0\" days\"", false},
    {"escaped_letter", "0\\d", false},
    {"condition", "[>100]0;0", false},
    {"dbnum", "[DBNum1]0", false},
    {"currency_locale", "[$$-409]#,##0.00", false},
    {"iso_date", "yyyy-mm-dd", true},
    {"escaped_dashes", "D\\-MMM\\-YYYY", true},
    {"locale_prefix", "[$-409]m/d/yyyy", true},
    {"long_locale", "[$-010409]d mmm", true},
    {"am_pm", "mm\\/dd\\/yyyy\\ hh:mm:ss\\ AM/PM", true},
    {"quoted_separators", "dd\"-\"mm\"-\"yyyy\" \"hh:mm:ss", true},
    {"elapsed_hours", "[h]:mm:ss", true},
    {"elapsed_minutes", "[mm]:ss", true},
    {"a_slash_p", "h a/p", true},
    {"time_only", "hh:mm", true},
};
class DateFormatTest : public testing::TestWithParam<FormatCase> {};
TEST_P(DateFormatTest, Judges) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(is_date_code(c.code), c.is_date) << c.code;
}
INSTANTIATE_TEST_SUITE_P(Xlsx, DateFormatTest, testing::ValuesIn(kFormatCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(XlsxDateFormat, BuiltInIdsUnlessRedefined) {
  // These ids and the rejected ones below meet at the edges of the accepted ranges: 13 against 14,
  // 22 against 23, 26 against 27, 36 against 37, 44 against 45, 47 against 48, 49 against 50 and
  // 58 against 59.
  for (const std::uint32_t id : {14u, 17u, 22u, 27u, 36u, 45u, 47u, 50u, 58u})
    EXPECT_TRUE(is_date_format(id, nullptr)) << id;
  for (const std::uint32_t id : {0u, 1u, 13u, 23u, 26u, 37u, 44u, 48u, 49u, 59u, 164u}) {
    EXPECT_FALSE(is_date_format(id, nullptr)) << id;
  }
  const std::string number = "0.00";
  const std::string date = "yyyy/mm/dd";
  // A format code passed in decides alone and overrides the built-in meaning of the id, in both
  // directions.
  EXPECT_FALSE(is_date_format(14, &number));  // ids get redefined
  EXPECT_TRUE(is_date_format(2, &date));
}

struct EscapeCase {
  std::string_view name, stored, text;
};
// Decoding goes through the text once: _x005F_ becomes an underscore, and the x000D_ behind it is
// not read again as an escape. The pair D83D and DE00 joins into U+1F600, four bytes in UTF-8.
// Anything incomplete, or half of a pair, stays as stored.
const EscapeCase kEscapeCases[] = {
    {"none", "plain text", "plain text"},
    {"carriage_return", "a_x000D_b", "a\rb"},
    {"escaped_underscore", "_x005F_x000D_ literal", "_x000D_ literal"},
    {"upper_hex", "_x00E9_", "\xC3\xA9"},
    {"surrogate_pair", "_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
    {"lone_high_surrogate", "x_xD800_y", "x_xD800_y"},
    {"lone_low_surrogate", "_xDC00_", "_xDC00_"},
    {"not_hex", "_x12G4_", "_x12G4_"},
    {"cut_short", "_x00", "_x00"},
    {"no_closing_underscore", "_x0041x", "_x0041x"},
};
class EscapeTest : public testing::TestWithParam<EscapeCase> {};
TEST_P(EscapeTest, Decodes) {
  const EscapeCase& c = GetParam();
  // decode_escapes changes its argument in place, so the stored text is copied first.
  std::string text(c.stored);
  decode_escapes(text);
  EXPECT_EQ(text, c.text);
}
INSTANTIATE_TEST_SUITE_P(Xlsx, EscapeTest, testing::ValuesIn(kEscapeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace ll::sources::xlsx
