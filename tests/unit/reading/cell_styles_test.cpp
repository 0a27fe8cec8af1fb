// Style objects per cell format: the rules on hand-made style tables, the parsing of a
// styles part, and styled workbooks other programs wrote.
#include "reading/cell_styles.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "fixtures/xlsx/package_builder.hpp"
#include "sources/xlsx/workbook.hpp"

namespace ll::reading {
namespace {

namespace xlsx = sources::xlsx;

// The top byte is alpha and does not reach the output: 0x0012ABEF becomes "#12ABEF".
xlsx::Color argb(std::uint32_t v) {
  xlsx::Color c;
  c.rgb = v;
  return c;
}
// Sets the palette index alone, so any colour in the result comes from the palette, as 10 gives
// "#FF0000".
xlsx::Color indexed(std::uint32_t i) {
  xlsx::Color c;
  c.indexed = i;
  return c;
}
// The tint is set so that the cases cover a theme colour in its full form; such a colour gives no
// key, neither for a font nor for a fill.
xlsx::Color theme(std::uint32_t t) {
  xlsx::Color c;
  c.theme = t;
  c.tint = 0.4;
  return c;
}

// The expected JSON is compared as text, so key order and number form count: a size of 11 has to
// read 11.0.
struct StyleCase {
  std::string_view name;
  xlsx::Font font;
  xlsx::Fill fill;
  xlsx::Border border;
  xlsx::HAlign align = xlsx::HAlign::General;
  std::string_view json;
};

// The defaults add a fontFamily and a fontSize key to the result. Pass "" and std::nullopt to keep
// both out.
xlsx::Font font_of(bool bold, xlsx::Color colour, std::string name = "Calibri",
                   std::optional<double> size = 11) {
  xlsx::Font f;
  f.bold = bold;
  f.color = colour;
  f.name = std::move(name);
  f.size = size;
  return f;
}
// The leading true marks a pattern fill; the gradient case below builds its Fill by hand with
// false and gets no background, although it carries a colour.
xlsx::Fill pattern(xlsx::Color fg, xlsx::Color bg) { return xlsx::Fill{true, "solid", fg, bg}; }
// Yields no key by itself, so the fill, border and alignment cases show only what they set.
xlsx::Font bare_font() { return font_of(false, {}, "", std::nullopt); }

// Black is left out as a font colour while white is kept. In a fill it is white that is passed
// over: a white foreground gives way to the background, so 0xFFFFFFFF over 0xFFFFFF00 ends as
// "#FFFF00". Sizes that are zero, negative or not a number give no key. Only centre and right
// alignment are written, and any border style other than "none" becomes the same solid black line.
const StyleCase kStyleCases[] = {
    {"bold_red",
     font_of(true, argb(0xFFFF0000)),
     {},
     {},
     {},
     R"({"color":"#FF0000","fontFamily":"Calibri","fontSize":11.0,"fontWeight":"bold"})"},
    {"black_font_colour",
     font_of(false, argb(0xFF000000)),
     {},
     {},
     {},
     R"({"fontFamily":"Calibri","fontSize":11.0})"},
    {"theme_font_colour",
     font_of(false, theme(4)),
     {},
     {},
     {},
     R"({"fontFamily":"Calibri","fontSize":11.0})"},
    {"white_font_colour",
     font_of(false, argb(0xFFFFFFFF), ""),
     {},
     {},
     {},
     R"({"color":"#FFFFFF","fontSize":11.0})"},
    {"alpha_dropped",
     font_of(false, argb(0x0012ABEF), "", std::nullopt),
     {},
     {},
     {},
     R"({"color":"#12ABEF"})"},
    {"indexed_font_colour",
     font_of(false, indexed(62), "", std::nullopt),
     {},
     {},
     {},
     R"({"color":"#333399"})"},
    {"size_zero", font_of(false, {}, "", 0.0), {}, {}, {}, "{}"},
    {"size_nan",
     font_of(false, {}, "", std::numeric_limits<double>::quiet_NaN()),
     {},
     {},
     {},
     "{}"},
    {"size_negative", font_of(false, {}, "", -3.0), {}, {}, {}, "{}"},
    {"size_fraction", font_of(false, {}, "", 10.5), {}, {}, {}, R"({"fontSize":10.5})"},
    {"name_escaped",
     font_of(false, {}, "A \"B\"", std::nullopt),
     {},
     {},
     {},
     R"({"fontFamily":"A \"B\""})"},
    {"white_fg_falls_to_bg",
     bare_font(),
     pattern(argb(0xFFFFFFFF), argb(0xFFFFFF00)),
     {},
     {},
     R"({"backgroundColor":"#FFFF00"})"},
    {"fg_wins_over_bg",
     bare_font(),
     pattern(argb(0xFF00B050), argb(0xFFFFFF00)),
     {},
     {},
     R"({"backgroundColor":"#00B050"})"},
    {"indexed_fill",
     bare_font(),
     pattern(indexed(10), {}),
     {},
     {},
     R"({"backgroundColor":"#FF0000"})"},
    {"system_index_without_value", bare_font(), pattern(indexed(64), indexed(65)), {}, {}, "{}"},
    {"index_past_palette_uses_rgb",
     bare_font(),
     pattern(
         [] {
           // The palette has no entry 80, so the colour falls back to its rgb value and gives
           // "#123456".
           xlsx::Color c = indexed(80);
           c.rgb = 0xFF123456;
           return c;
         }(),
         {}),
     {},
     {},
     R"({"backgroundColor":"#123456"})"},
    {"theme_fill", bare_font(), pattern(theme(5), {}), {}, {}, "{}"},
    {"gradient_fill", bare_font(), xlsx::Fill{false, "", argb(0xFF00B050), {}}, {}, {}, "{}"},
    {"bottom_hair_border",
     bare_font(),
     {},
     xlsx::Border{"", "", "", "hair"},
     {},
     R"({"border":"1px solid #000000"})"},
    {"none_border_sides", bare_font(), {}, xlsx::Border{"none", "none", "", "none"}, {}, "{}"},
    {"center", bare_font(), {}, {}, xlsx::HAlign::Center, R"({"textAlign":"center"})"},
    {"right", bare_font(), {}, {}, xlsx::HAlign::Right, R"({"textAlign":"right"})"},
    {"center_continuous", bare_font(), {}, {}, xlsx::HAlign::CenterContinuous, "{}"},
    {"left", bare_font(), {}, {}, xlsx::HAlign::Left, "{}"},
};

class StyleRuleTest : public testing::TestWithParam<StyleCase> {};
// Each table gets exactly one record and the format keeps its default ids, so format 0 joins the
// font, fill and border of the case.
TEST_P(StyleRuleTest, BuildsObject) {
  const StyleCase& c = GetParam();
  xlsx::Styles styles;
  styles.fonts = {c.font};
  styles.fills = {c.fill};
  styles.borders = {c.border};
  xlsx::CellXf xf;
  xf.horizontal = c.align;
  styles.cell_xfs = {xf};
  const CellStyleTable table(styles);
  EXPECT_EQ(table.json(0), c.json);
}
INSTANTIATE_TEST_SUITE_P(CellStyles, StyleRuleTest, testing::ValuesIn(kStyleCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One format that sets every key pins their order, and a second one points past every table.
// Strike has a key of its own and does not join textDecoration, an accounting double underline is
// reported as plain "underline", and a single thin side is enough for a border.
TEST(CellStyles, EveryKeyInByteOrderAndMissingIndices) {
  xlsx::Styles styles;
  xlsx::Font f = font_of(true, argb(0xFF0000FF), "Arial", 9);
  f.italic = true;
  f.strike = true;
  f.underline = xlsx::Underline::DoubleAccounting;
  styles.fonts = {f};
  styles.fills = {pattern(argb(0xFFFFCC99), {})};
  styles.borders = {xlsx::Border{"thin", "", "", ""}};
  xlsx::CellXf all;
  all.horizontal = xlsx::HAlign::Right;
  xlsx::CellXf dangling;  // ids past their tables give no keys
  dangling.font_id = dangling.fill_id = dangling.border_id = 7;
  styles.cell_xfs = {all, dangling};
  const CellStyleTable table(styles);
  // The raw literals are joined with nothing between them, so the comma at the end of a piece is
  // part of the expected text.
  EXPECT_EQ(
      table.json(0),
      R"({"backgroundColor":"#FFCC99","border":"1px solid #000000","color":"#0000FF","fontFamily":"Arial",)"
      R"("fontSize":9.0,"fontStyle":"italic","fontWeight":"bold","strikethrough":true,"textAlign":"right",)"
      R"("textDecoration":"underline"})");
  EXPECT_EQ(table.json(1), "{}");
  // Only formats 0 and 1 exist. An index past the end, the kNoRecord marker and a table built from
  // empty styles must all answer with an empty object, so callers can look up any cell without
  // checking first.
  EXPECT_EQ(table.json(2), "{}");
  EXPECT_EQ(table.json(xlsx::kNoRecord), "{}");
  EXPECT_EQ(CellStyleTable(xlsx::Styles{}).json(0), "{}");
}

// Entries 0 and 8 are both black. Index 64 and an automatic colour also read as black here,
// whereas a fill made of 64 and 65 gives no key in the table above.
TEST(CellStyles, ColourTextOfPaletteEntries) {
  EXPECT_EQ(colour_hex_text(colour_rgb(indexed(0))), "#000000");
  EXPECT_EQ(colour_hex_text(colour_rgb(indexed(8))), "#000000");
  EXPECT_EQ(colour_hex_text(colour_rgb(indexed(10))), "#FF0000");
  EXPECT_EQ(colour_hex_text(colour_rgb(indexed(22))), "#C0C0C0");
  EXPECT_EQ(colour_hex_text(colour_rgb(indexed(63))), "#333333");
  EXPECT_EQ(colour_hex_text(colour_rgb(indexed(64))), "#000000");
  xlsx::Color automatic;
  automatic.automatic = true;
  EXPECT_EQ(colour_hex_text(colour_rgb(automatic)), "#000000");
}

// The styles part as written: flags with val, underline kinds, colour forms, border sides.
TEST(CellStyles, ParsedFromStylesPart) {
  // Font 0 spells every flag as off ("0", "false", "none"), font 1 gives the same elements without
  // a val, which means on. Fill 1 is white over palette entry 13, so the background has to win.
  // Border 0 has only a diagonal, which does not count; border 1 uses "start" in place of "left";
  // border 2 mixes a "none" side with a hair one.
  const std::string styles_xml =
      std::string("<styleSheet xmlns=\"") + testing_xlsx::kMainNs +
      "\"><fonts>"
      "<font><b val=\"0\"/><i val=\"false\"/><strike val=\"0\"/><u val=\"none\"/><sz val=\"11\"/>"
      "<color rgb=\"FF000000\"/><name val=\"Calibri\"/></font>"
      "<font><b/><i/><strike/><u/><sz val=\"14\"/><color rgb=\"00FF00\"/><name "
      "val=\"Arial\"/></font>"
      "<font><u val=\"double\"/><color theme=\"1\" tint=\"-0.25\"/></font>"
      "<font><color indexed=\"12\"/></font>"
      "</fonts><fills>"
      "<fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFFFF\"/><bgColor "
      "indexed=\"13\"/></patternFill></fill>"
      "<fill><gradientFill><stop position=\"0\"><color "
      "rgb=\"FF00FF00\"/></stop></gradientFill></fill>"
      "</fills><borders>"
      "<border><left/><right/><top/><bottom/><diagonal style=\"thin\"/></border>"
      "<border><start style=\"thin\"/><end/></border>"
      "<border><left style=\"none\"/><bottom style=\"hair\"/></border>"
      "</borders><cellXfs>"
      "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
      "<xf fontId=\"1\" fillId=\"1\" borderId=\"1\"><alignment horizontal=\"center\"/></xf>"
      "<xf fontId=\"2\" fillId=\"2\" borderId=\"2\"><alignment "
      "horizontal=\"centerContinuous\"/></xf>"
      "<xf fontId=\"3\" fillId=\"0\" borderId=\"0\"><alignment horizontal=\"right\"/></xf>"
      "</cellXfs></styleSheet>";
  // The sheet is there only to make a complete package. Going through Workbook::open tests the
  // parser together with the style rules.
  testing_xlsx::WorkbookSpec spec;
  spec.sheets = {{"S", testing_xlsx::sheet_xml("<row><c><v>1</v></c></row>")}};
  spec.styles = styles_xml;
  testing_xlsx::TempFile file;
  ASSERT_TRUE(testing_xlsx::write_package(file.path(), testing_xlsx::workbook_parts(spec)));
  auto book = xlsx::Workbook::open(file.path());
  ASSERT_TRUE(book) << book.error();
  const CellStyleTable table(book->styles());
  // The switched-off flags and the black colour leave only the name and size of font 0.
  EXPECT_EQ(table.json(0), R"({"fontFamily":"Calibri","fontSize":11.0})");
  EXPECT_EQ(
      table.json(1),
      R"({"backgroundColor":"#FFFF00","border":"1px solid #000000","color":"#00FF00","fontFamily":"Arial",)"
      R"("fontSize":14.0,"fontStyle":"italic","fontWeight":"bold","strikethrough":true,"textAlign":"center",)"
      R"("textDecoration":"underline"})");
  // Font 2 has neither name nor size, its theme colour gives no key and fill 2 is a gradient, so
  // only the underline and the hair bottom border are left. "centerContinuous" is not reported as
  // centred.
  EXPECT_EQ(table.json(2), R"({"border":"1px solid #000000","textDecoration":"underline"})");
  EXPECT_EQ(table.json(3), R"({"color":"#0000FF","textAlign":"right"})");
  // Has to be fatal, as the next lines index the third font.
  ASSERT_EQ(book->styles().fonts.size(), 4u);
  // The parser keeps theme and tint even though the style table drops such a colour.
  EXPECT_EQ(book->styles().fonts[2].color.theme, 1u);
  EXPECT_DOUBLE_EQ(book->styles().fonts[2].color.tint, -0.25);
}

// Style object of a cell of a fetched workbook, by 0-based row and column.
std::string style_at(std::string_view file, std::string_view sheet, std::uint32_t row,
                     std::uint32_t col) {
  const std::string path = testing_xlsx::external_fixture(file);
  // Every failure comes back as plain text that cannot equal an expected JSON object, so the
  // failing comparison shows the reason. "absent" is the one value the caller looks for.
  if (path.empty()) return "absent";
  auto book = xlsx::Workbook::open(path);
  if (!book) return "open: " + book.error();
  const CellStyleTable table(book->styles());
  const auto& names = book->sheet_names();
  const auto it = std::find(names.begin(), names.end(), sheet);
  if (it == names.end()) return "no sheet";
  // Sheets are addressed by their place in sheet_names(), so the position found is the index to
  // read.
  const auto index = static_cast<std::size_t>(it - names.begin());
  auto range = book->used_range(index);
  if (!range) return "range: " + range.error();
  // Stays in place when no row handed to the callback matches, or when the column lies outside the
  // used range.
  std::string found = "outside the range";
  std::uint32_t r = range->first_row;
  // Reads no further than the wanted row: with a range that starts at row 2, row 5 needs 4 rows.
  Status st = book->read_rows(
      index, *range, row - range->first_row + 1, [&](auto, std::span<const std::uint32_t> xfs) {
        // The increment comes first in the condition so that it runs for each row, also where the
        // column test fails. The ids start at the first used column, so column 2 of a range that
        // begins at column 1 is xfs[1].
        if (r++ == row && col >= range->first_col && col <= range->last_col) {
          found = std::string(table.json(xfs[col - range->first_col]));
        }
        return Status{};
      });
  if (!st) return "rows: " + st.error();
  return found;
}

// Row and column count from 0, so 5, 2 is the cell C6.
struct ExternalCase {
  std::string_view name, file, sheet;
  std::uint32_t row, col;
  std::string_view json;
};
// Workbooks from other programs exercise the rules on real style tables: the cell with a theme
// colour, for one, has no color key, and the flags written with val 0 do not show up.
const ExternalCase kExternalCases[] = {
    {"rgb_fill_border_bold_center", "readTest.xlsx", "Sheet 3", 5, 2,
     R"({"backgroundColor":"#B8CCE4","border":"1px solid #000000","fontFamily":"Calibri","fontSize":11.0,)"
     R"("fontWeight":"bold","textAlign":"center"})"},
    {"indexed_font_colour", "read_failure_test.xlsx", "INDUSTRY MONTHLY", 0, 0,
     R"({"color":"#333399","fontFamily":"CourierPS","fontSize":8.0,"fontWeight":"bold","textAlign":"right"})"},
    {"bold_italic_underline_theme_colour", "loadExample.xlsx", "testing", 21, 1,
     R"({"fontFamily":"Calibri","fontSize":11.0,"fontStyle":"italic","fontWeight":"bold","textDecoration":"underline"})"},
    {"fill_and_border", "loadExample.xlsx", "testing", 8, 1,
     R"({"backgroundColor":"#FFFF00","border":"1px solid #000000","fontFamily":"Calibri","fontSize":11.0})"},
    {"hyperlink_underline", "loadExample.xlsx", "IrisSample", 10, 7,
     R"({"fontFamily":"Calibri","fontSize":11.0,"textDecoration":"underline"})"},
    {"flags_with_val_zero", "input-weird.xlsx", "Sheet1", 1, 0,
     R"({"backgroundColor":"#F5F5F5","color":"#4682B4","fontFamily":"Tahoma","fontSize":20.0,"fontWeight":"bold"})"},
};
class ExternalStyleTest : public testing::TestWithParam<ExternalCase> {};
TEST_P(ExternalStyleTest, MatchesWorkbook) {
  // A missing fixture is handled under its own file name before the comparison. The other failure
  // texts of style_at go on to EXPECT_EQ and are printed there as the value got.
  const ExternalCase& c = GetParam();
  const std::string got = style_at(c.file, c.sheet, c.row, c.col);
  if (got == "absent") LL_MISSING_FIXTURE(c.file);
  EXPECT_EQ(got, c.json);
}
INSTANTIATE_TEST_SUITE_P(CellStyles, ExternalStyleTest, testing::ValuesIn(kExternalCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace ll::reading
