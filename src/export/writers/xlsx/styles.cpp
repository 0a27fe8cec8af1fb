/*
 * Reads cell styles given as JSON, numbers the distinct ones and writes the workbook's stylesheet
 * from them. apply_cell_style lays one style over a FormatSettings, StyleTable::format_of turns
 * the result into a number for the cell, and styles_xml writes the formats in the order they were
 * numbered. A cell's number is its format's position in that list, with 0 for the default, so the
 * stylesheet must be written after the last format_of call and the order must never change.
 */
#include "export/writers/xlsx/styles.hpp"

#include <charconv>
#include <functional>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "cells/text.hpp"
#include "export/writers/xlsx/ooxml_text.hpp"
#include "export/writers/xlsx/xlsx_new.hpp"

namespace ll::exports {
namespace {

constexpr std::size_t kMaxFontNameUnits = 31;  // Excel's limit, in UTF-16 units
constexpr double kMinFontSize = 1;
constexpr double kMaxFontSize = 409;  // Excel's range of point sizes

// A missing key, a value that is no string, "transparent" and a colour that cannot be parsed all
// leave the setting as it was, so a colour from an earlier style shows through.
void apply_color_key(const nlohmann::json& style, const char* key, std::uint32_t& setting) {
  const auto it = style.find(key);
  if (it == style.end() || !it->is_string()) return;
  const std::string& text = it->get_ref<const std::string&>();
  if (text == "transparent") return;
  if (const auto rgb = parse_xlsx_color(text)) setting = *rgb;
}

// The comparison is exact, including case; a missing key or another type counts as no.
bool string_is(const nlohmann::json& style, const char* key, std::string_view want) {
  const auto it = style.find(key);
  return it != style.end() && it->is_string() && it->get_ref<const std::string&>() == want;
}

// A unit is dropped, not converted: 12, "12px" and "12pt" all give 12. Other JSON types give no
// size.
std::optional<double> font_size_of(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  while (text.ends_with("px")) text.remove_suffix(2);
  while (text.ends_with("pt")) text.remove_suffix(2);
  return read_number_text(text);
}

// A name Excel takes: 1 to 31 UTF-16 units, no control characters.
bool is_usable_font_name(std::string_view s) {
  // A name whose length cannot be given is refused like one that is too long.
  const auto units = name_length_in_units(s);
  return !s.empty() && units && *units <= kMaxFontNameUnits;
}

// to_chars writes a dot in any locale, which the XML needs: 12.5 stays "12.5".
std::string number_text(double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Font names come from the style's JSON, so quotes and markup in them have to be escaped before
// they go into an attribute.
std::string attribute(std::string_view text) {
  std::string out;
  cells::append_markup_escaped(out, text, cells::Markup::XmlAttribute);
  return out;
}

// The text also serves as the key under which styles_xml shares fonts, so equal settings must give
// the same string.
std::string font_xml(const FormatSettings& s) {
  std::string x = "<font>";
  if (s.bold) x += "<b/>";
  if (s.italic) x += "<i/>";
  if (s.strike) x += "<strike/>";
  if (s.underline) x += "<u/>";
  // Size 0 means unset and is written as 11, the default.
  x += "<sz val=\"" + (s.size != 0 ? number_text(s.size) : std::string("11")) + "\"/>";
  // FF is full opacity, followed by six hex digits padded with zeros: the value 255 becomes
  // FF0000FF.
  if (s.font_color != kNoColor) x += fmt::format("<color rgb=\"FF{:06X}\"/>", s.font_color);
  // Only the default font carries the scheme, which ties it to the workbook's theme; a chosen font
  // must keep its own name.
  if (s.font.empty()) {
    x += "<name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/>";
  } else {
    x += "<name val=\"" + attribute(s.font) + "\"/><family val=\"2\"/>";
  }
  return x + "</font>";
}

std::string fill_xml(const FormatSettings& s) {
  // In a solid fill, the cell's colour is the pattern's foreground; the background entry is just
  // the usual companion. Call this only with a background set.
  return fmt::format(
      "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF{:06X}\"/><bgColor "
      "indexed=\"64\"/>"
      "</patternFill></fill>",
      s.background);
}

constexpr std::string_view kThinBorder =
    "<border><left style=\"thin\"><color auto=\"1\"/></left><right style=\"thin\"><color "
    "auto=\"1\"/></right>"
    "<top style=\"thin\"><color auto=\"1\"/></top><bottom style=\"thin\"><color "
    "auto=\"1\"/></bottom><diagonal/>"
    "</border>";

// Has to cover each setting that font_xml reads; one left out here would fall back to font 0 and
// be lost.
bool has_font(const FormatSettings& s) {
  return s.bold || s.italic || s.strike || s.underline || s.size != 0 || s.font_color != kNoColor ||
         !s.font.empty();
}

}  // namespace

bool FormatSettings::is_empty() const { return *this == FormatSettings{}; }

// Can be called in turn for several styles on one `s`. The flags set through string_is are
// overwritten each time, so a style without the key clears them, while colours, size, font name,
// strike and alignment keep their earlier value when the key is absent. Without all_keys, only the
// two colours, bold and italic are touched.
void apply_cell_style(const nlohmann::json& style, bool all_keys, FormatSettings& s) {
  apply_color_key(style, "backgroundColor", s.background);
  apply_color_key(style, "color", s.font_color);
  s.bold = string_is(style, "fontWeight", "bold");
  s.italic = string_is(style, "fontStyle", "italic");
  if (!all_keys) return;
  if (const auto it = style.find("fontSize"); it != style.end()) {
    // A size Excel cannot show stays unset, so it shares the unsized format.
    if (const auto size = font_size_of(*it); size && *size >= kMinFontSize && *size <= kMaxFontSize)
      s.size = *size;
  }
  if (const auto it = style.find("fontFamily"); it != style.end() && it->is_string()) {
    const std::string& font = it->get_ref<const std::string&>();
    if (is_usable_font_name(font)) s.font = font;
  }
  s.underline = string_is(style, "textDecoration", "underline");
  // Only the JSON boolean true turns it on; a string or number under this key turns it off.
  if (const auto it = style.find("strikethrough"); it != style.end()) s.strike = *it == true;
  // Any one of the three keys, whatever its value, selects the single thin border around all four
  // sides.
  s.border =
      style.contains("border") || style.contains("borderTop") || style.contains("borderBottom");
  if (const auto it = style.find("textAlign"); it != style.end() && it->is_string()) {
    const std::string& align = it->get_ref<const std::string&>();
    // Any other string, such as "justify", becomes left.
    s.align = align == "right" ? Align::Right : align == "center" ? Align::Center : Align::Left;
  }
}

std::size_t StyleTable::Hash::operator()(const FormatSettings& s) const {
  std::size_t h = std::hash<std::string>{}(s.font);
  const auto mix = [&h](std::uint64_t v) {
    // Shifting the running hash in makes the order count, so swapping the background and font
    // colours gives another hash.
    h ^= std::hash<std::uint64_t>{}(v) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  };
  mix(s.background);
  mix(s.font_color);
  mix(std::hash<double>{}(s.size));
  // The alignment has the low eight bits and each flag a bit of its own from 8 to 12, so no two
  // combinations share a value. A new flag needs the next free bit.
  mix(static_cast<std::uint64_t>(s.align) | std::uint64_t{s.bold} << 8 |
      std::uint64_t{s.italic} << 9 | std::uint64_t{s.underline} << 10 |
      std::uint64_t{s.strike} << 11 | std::uint64_t{s.border} << 12);
  return h;
}

std::uint32_t StyleTable::format_of(const FormatSettings& s) {
  if (s.is_empty()) return 0;
  if (const auto it = numbers_.find(s); it != numbers_.end()) return it->second;
  // Number n belongs to formats_[n - 1], because 0 is kept for the default format that is not in
  // the list.
  const auto number = static_cast<std::uint32_t>(formats_.size() + 1);
  const auto [it, inserted] = numbers_.emplace(s, number);
  formats_.push_back(&it->first);  // node-based map: the key stays where it is
  return number;
}

std::string StyleTable::styles_xml() const {
  // Fonts, fills and borders are shared between formats that have equal ones.
  std::vector<std::string> fonts = {font_xml(FormatSettings{})};
  // Excel reserves the first two fills for these patterns, so the first colour of a cell gets id
  // 2.
  std::vector<std::string> fills = {"<fill><patternFill patternType=\"none\"/></fill>",
                                    "<fill><patternFill patternType=\"gray125\"/></fill>"};
  // The default font is entered under its own text, so a format that spells out the default, such
  // as size 11 alone, finds id 0 and adds no font.
  std::unordered_map<std::string, std::size_t> font_ids = {{fonts[0], 0}};
  std::unordered_map<std::uint32_t, std::size_t> fill_ids;
  // The list's size before adding is the new entry's id. For a known key, emplace keeps the old id
  // and the XML is dropped.
  const auto id_of = [](auto& ids, auto& list, auto key, std::string xml) {
    const auto [it, inserted] = ids.emplace(std::move(key), list.size());
    if (inserted) list.push_back(std::move(xml));
    return it->second;
  };
  std::string xfs = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
  for (const FormatSettings* s : formats_) {
    std::string font = font_xml(*s);
    const std::size_t font_id = has_font(*s) ? id_of(font_ids, fonts, font, font) : 0;
    const std::size_t fill_id =
        s->background != kNoColor ? id_of(fill_ids, fills, s->background, fill_xml(*s)) : 0;
    // Points at the two borders written below: 0 is the empty one, 1 the thin one.
    const int border_id = s->border ? 1 : 0;
    xfs += fmt::format("<xf numFmtId=\"0\" fontId=\"{}\" fillId=\"{}\" borderId=\"{}\" xfId=\"0\"",
                       font_id, fill_id, border_id);
    // Id 0 is what the default already has, so the apply flag is written only for an entry that
    // differs.
    if (font_id != 0) xfs += " applyFont=\"1\"";
    if (fill_id != 0) xfs += " applyFill=\"1\"";
    if (border_id != 0) xfs += " applyBorder=\"1\"";
    if (s->align == Align::None) {
      xfs += "/>";
      continue;
    }
    const char* horizontal = s->align == Align::Left     ? "left"
                             : s->align == Align::Center ? "center"
                                                         : "right";
    xfs += fmt::format(" applyAlignment=\"1\"><alignment horizontal=\"{}\"/></xf>", horizontal);
  }
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  // The parts are put together after the loop because the counts are known only once the formats
  // have been gone through.
  x += fmt::format("<fonts count=\"{}\">", fonts.size());
  for (const std::string& f : fonts) x += f;
  x += fmt::format("</fonts><fills count=\"{}\">", fills.size());
  for (const std::string& f : fills) x += f;
  x += "</fills><borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>";
  x += kThinBorder;
  x += "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
       "borderId=\"0\"/></cellStyleXfs>";
  // One more than the formats, for the default entry that xfs starts with.
  x += fmt::format("<cellXfs count=\"{}\">", formats_.size() + 1);
  x += xfs;
  x += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
       "builtinId=\"0\"/></cellStyles>"
       "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
       "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
  return x;
}

}  // namespace ll::exports
