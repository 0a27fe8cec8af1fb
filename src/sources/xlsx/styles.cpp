/*
 * Turns the styles part into tables whose entries are addressed by position. read_styles loads the
 * XML into a DOM, and read_table walks each list, calling one small reader per entry. Number
 * formats must be read before cellXfs, because each xf settles its date flag from the codes the
 * workbook defines. A missing or malformed attribute falls back to a default, so errors come only
 * from loading the part or from a missing styleSheet root. The text is copied into Styles, which
 * does not depend on the DOM.
 */
#include "sources/xlsx/styles.hpp"

#include <charconv>
#include <cstdlib>
#include <unordered_map>

#include "sources/xlsx/xml.hpp"

namespace ll::sources::xlsx {
namespace {

// Accepts the string only when from_chars consumes it whole: "12" gives 12, while "", " 12",
// "12x", "-1" and "4294967296" (one past the 32-bit maximum) give nullopt. Null is allowed, so a
// result of attr_named can be passed straight in.
std::optional<std::uint32_t> parse_u32(const char* s) {
  if (s == nullptr) return std::nullopt;
  const std::string_view v(s);
  std::uint32_t out = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

std::uint32_t u32_or(const char* s, std::uint32_t fallback) {
  return parse_u32(s).value_or(fallback);
}

// Boolean element such as <b/> or <b val="0"/>: present means true unless val says no.
bool flag(pugi::xml_node parent, std::string_view name) {
  const pugi::xml_node node = child_named(parent, name);
  if (!node) return false;
  const char* val = attr_named(node, "val");
  if (val == nullptr) return true;
  const std::string_view v(val);
  return !(v == "0" || v == "false" || v == "off");
}

// The leading number of an attribute, with a decimal point whatever the process locale (which
// strtod would follow: the desktop process takes the user's at start-up).
std::optional<double> parse_double(std::string_view text) {
  double v = 0;
  const char* first = text.data();
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over: "+0.5" reads
  // as 0.5.
  if (!text.empty() && text.front() == '+') ++first;
  // Only the start must be numeric, unlike in parse_u32: the end pointer is not checked, so "11pt"
  // gives 11.
  const auto res = std::from_chars(first, text.data() + text.size(), v);
  if (res.ec != std::errc()) return std::nullopt;
  return v;
}

Color read_color(pugi::xml_node node) {
  Color c;
  if (!node) return c;
  if (const char* rgb = attr_named(node, "rgb")) {
    const std::string_view v(rgb);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value, 16);
    // The whole text must be hex and 6 or 8 digits long. "FF0000" becomes 0xFFFF0000 with an
    // opaque alpha added, "80FF0000" is kept as it stands, and "#FF0000" leaves rgb unset.
    if (ec == std::errc() && end == v.data() + v.size() && (v.size() == 8 || v.size() == 6)) {
      c.rgb = v.size() == 6 ? (0xFF000000u | value) : value;
    }
  }
  c.indexed = parse_u32(attr_named(node, "indexed"));
  c.theme = parse_u32(attr_named(node, "theme"));
  if (const char* a = attr_named(node, "auto"))
    c.automatic = std::string_view(a) == "1" || std::string_view(a) == "true";
  if (const char* t = attr_named(node, "tint")) c.tint = parse_double(t).value_or(0);
  return c;
}

Underline read_underline(pugi::xml_node font) {
  const pugi::xml_node u = child_named(font, "u");
  if (!u) return Underline::None;
  const char* val = attr_named(u, "val");
  if (val == nullptr) return Underline::Single;
  const std::string_view v(val);
  if (v == "single") return Underline::Single;
  if (v == "double") return Underline::Double;
  if (v == "singleAccounting") return Underline::SingleAccounting;
  if (v == "doubleAccounting") return Underline::DoubleAccounting;
  return Underline::None;
}

Font read_font(pugi::xml_node node) {
  Font f;
  f.bold = flag(node, "b");
  f.italic = flag(node, "i");
  f.strike = flag(node, "strike");
  f.underline = read_underline(node);
  if (const char* sz = attr_named(child_named(node, "sz"), "val")) {
    if (const auto size = parse_double(sz)) f.size = *size;
  }
  if (const char* name = attr_named(child_named(node, "name"), "val")) f.name = name;
  f.color = read_color(child_named(node, "color"));
  return f;
}

Fill read_fill(pugi::xml_node node) {
  Fill f;
  const pugi::xml_node pattern = child_named(node, "patternFill");
  // A fill without patternFill still returns a default entry, because read_table must push one per
  // element to keep the later fill ids in step.
  if (!pattern) return f;
  f.is_pattern = true;
  if (const char* type = attr_named(pattern, "patternType")) f.pattern = type;
  f.fg = read_color(child_named(pattern, "fgColor"));
  f.bg = read_color(child_named(pattern, "bgColor"));
  return f;
}

// The strict_side name is tried only when the side element is absent. A side missing under both
// names gives an empty string, since attr_named returns null for a null node.
std::string side_style(pugi::xml_node border, std::string_view side, std::string_view strict_side) {
  pugi::xml_node node = child_named(border, side);
  if (!node && !strict_side.empty()) node = child_named(border, strict_side);
  const char* style = attr_named(node, "style");
  return style != nullptr ? style : "";
}

Border read_border(pugi::xml_node node) {
  // Strict books and some writers name the left and right sides "start" and "end".
  return Border{side_style(node, "left", "start"), side_style(node, "right", "end"),
                side_style(node, "top", ""), side_style(node, "bottom", "")};
}

HAlign read_horizontal(pugi::xml_node xf) {
  const char* h = attr_named(child_named(xf, "alignment"), "horizontal");
  if (h == nullptr) return HAlign::General;
  const std::string_view v(h);
  if (v == "left") return HAlign::Left;
  if (v == "center") return HAlign::Center;
  if (v == "right") return HAlign::Right;
  if (v == "fill") return HAlign::Fill;
  if (v == "justify") return HAlign::Justify;
  if (v == "centerContinuous") return HAlign::CenterContinuous;
  if (v == "distributed") return HAlign::Distributed;
  return HAlign::General;
}

// Far above what any writer produces (a workbook holds at most 64,000 cell formats); a
// hostile part cannot make the tables grow past it.
constexpr std::size_t kTableCap = std::size_t{1} << 20;

// Appends in document order, so an entry's index in out is the id that refers to it; skipping a
// matching element would shift the later ids. A null parent has no first child, so a missing table
// just stays empty.
template <typename T, typename Fn>
void read_table(pugi::xml_node parent, std::string_view item, std::vector<T>& out, Fn read) {
  for (pugi::xml_node n = parent.first_child(); n && out.size() < kTableCap; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && local_name(n.name()) == item) out.push_back(read(n));
  }
}

}  // namespace

std::expected<Styles, std::string> read_styles(const ZipPackage& zip, std::string_view part) {
  pugi::xml_document doc;
  if (Status st = load_part(zip, part, doc); !st) return std::unexpected(std::move(st.error()));
  const pugi::xml_node root = child_named(doc, "styleSheet");
  if (!root) return std::unexpected("Part " + std::string(part) + " has no styleSheet element");
  Styles s;
  read_table(child_named(root, "numFmts"), "numFmt", s.num_fmts, [](pugi::xml_node n) {
    const char* code = attr_named(n, "formatCode");
    return NumFmt{u32_or(attr_named(n, "numFmtId"), 0), code != nullptr ? code : ""};
  });
  read_table(child_named(root, "fonts"), "font", s.fonts, read_font);
  read_table(child_named(root, "fills"), "fill", s.fills, read_fill);
  read_table(child_named(root, "borders"), "border", s.borders, read_border);

  // Points into s.num_fmts, so that vector must be complete and stay unchanged while the map is in
  // use.
  std::unordered_map<std::uint32_t, const std::string*> codes;
  for (const NumFmt& f : s.num_fmts) codes[f.id] = &f.code;  // a later definition wins
  read_table(child_named(root, "cellXfs"), "xf", s.cell_xfs, [&](pugi::xml_node n) {
    CellXf xf;
    // An absent id counts as 0, which selects the first entry of a non-empty font, fill or border
    // table, not "none".
    xf.num_fmt_id = u32_or(attr_named(n, "numFmtId"), 0);
    xf.font_id = u32_or(attr_named(n, "fontId"), 0);
    xf.fill_id = u32_or(attr_named(n, "fillId"), 0);
    xf.border_id = u32_or(attr_named(n, "borderId"), 0);
    xf.horizontal = read_horizontal(n);
    const auto code = codes.find(xf.num_fmt_id);
    xf.is_date = is_date_format(xf.num_fmt_id, code != codes.end() ? code->second : nullptr);
    return xf;
  });
  return s;
}

}  // namespace ll::sources::xlsx
