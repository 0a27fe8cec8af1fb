// The styles side of the re-save: cell formats cloned with the page's font, fill and
// alignment settings.
#include <array>
#include <charconv>
#include <cstdio>

#include "export/writers/xlsx/xlsx_resave_parts.hpp"

namespace ll::exports::resave {
namespace {

// Children of styleSheet in the order the schema fixes.
constexpr std::array<std::string_view, 11> kStyleOrder = {
    "numFmts",    "fonts", "fills",       "borders", "cellStyleXfs", "cellXfs",
    "cellStyles", "dxfs",  "tableStyles", "colors",  "extLst"};

// Used when the workbook has no styles part. The single cell format points at entry 0 of each
// list, so all of its ids resolve. Fills 0 and 1 are the two that spreadsheet programs reserve,
// which makes the first fill added later number 2.
constexpr std::string_view kMinimalStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

// Keeps document order and skips comments and text, so a node's position in the result equals the
// id by which a cell format refers to it.
std::vector<pugi::xml_node> elements(pugi::xml_node list, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n : list.children()) {
    if (n.type() == pugi::node_element && local_of(n) == local) out.push_back(n);
  }
  return out;
}

// A boolean font flag is on when present, unless its val says otherwise.
bool flag_on(pugi::xml_node font, std::string_view local) {
  const pugi::xml_node n = child_local(font, local);
  if (!n) return false;
  // pugixml gives an empty string for a missing attribute, so a bare <b/> passes as on; only "0"
  // and "false" turn it off.
  const std::string_view v(n.attribute("val").value());
  return !(v == "0" || v == "false");
}

// The alpha is fixed at FF, so red 255, green 0, blue 16 gives FFFF0010. The buffer holds those
// eight digits and the terminator.
std::string argb(Rgb c) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "FF%02X%02X%02X", c.red, c.green, c.blue);
  return buf;
}

bool same_rgb(pugi::xml_node color, Rgb c) {
  if (!color) return false;
  std::string v = color.attribute("rgb").value();
  for (char& ch : v) {
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
  }
  // The rgb must be the color's only attribute: a tint or theme beside it could make the shown
  // color differ from the plain value.
  return v == argb(c) && color.attributes_begin() != color.attributes_end() &&
         std::next(color.attributes_begin()) == color.attributes_end();
}

// Builds the cache key with a separator between parts, so a font color is not mistaken for a fill.
// Base 3, bold, red text, no fill, centered gives 3|b-FFFF0000||center.
std::string request_key(std::uint32_t base, const StyleRequest& r) {
  std::string k = std::to_string(base);
  k += r.bold ? "|b" : "|-";
  k += r.italic ? "i" : "-";
  k += r.font_color ? argb(*r.font_color) : "";
  k += '|';
  k += r.fill ? argb(*r.fill) : "";
  k += '|';
  k += r.horizontal.value_or("");
  return k;
}

}  // namespace

Status StyleTable::load(const std::string& bytes, bool present) {
  const std::string text = present ? bytes : std::string(kMinimalStyles);
  if (!parse_part(text, doc_)) return fail("styles part is not well-formed XML");
  root_ = doc_.document_element();
  if (local_of(root_) != "styleSheet") return fail("styles part has no styleSheet element");
  // New elements must carry the root's namespace prefix, or readers would not see them as part of
  // the style sheet.
  prefix_ = prefix_of(root_);
  // The three vectors mirror the lists in the document: index equals id. Whatever appends a node
  // to a list must also push it here and recount.
  fonts_ = elements(ensure("fonts"), "font");
  fills_ = elements(ensure("fills"), "fill");
  pugi::xml_node xfs = ensure("cellXfs");
  xfs_ = elements(xfs, "xf");
  // Guarantees at least one format, because apply() falls back to xfs_[0] without checking for an
  // empty vector.
  if (xfs_.empty()) {
    pugi::xml_node xf = xfs.append_child((prefix_ + "xf").c_str());
    for (const char* a : {"numFmtId", "fontId", "fillId", "borderId"})
      xf.append_attribute(a).set_value("0");
    xfs_.push_back(xf);
    recount(xfs, 1);
  }
  dirty_ = false;  // what load() adds matters only once a format is made
  return {};
}

// Finds a list under the root or creates it where the schema allows. With fonts and borders
// present and fills missing, the rank is 2; borders, at 3, is the first child ranked higher, so
// fills goes before it.
pugi::xml_node StyleTable::ensure(std::string_view local) {
  if (pugi::xml_node n = child_local(root_, local)) return n;
  std::size_t rank = 0;
  while (rank < kStyleOrder.size() && kStyleOrder[rank] != local) ++rank;
  pugi::xml_node before;
  for (pugi::xml_node c : root_.children()) {
    if (c.type() != pugi::node_element) continue;
    // An element missing from the order table ends with rank 11, above the known ones, so a new
    // list is placed before it.
    std::size_t r = 0;
    while (r < kStyleOrder.size() && kStyleOrder[r] != local_of(c)) ++r;
    if (r > rank) {
      before = c;
      break;
    }
  }
  const std::string name = prefix_ + std::string(local);
  return before ? root_.insert_child_before(name.c_str(), before)
                : root_.append_child(name.c_str());
}

void StyleTable::recount(pugi::xml_node list, std::size_t count) {
  set_attr(list, "count", std::to_string(count));
}

// Adds a font and returns its id. The base font is copied, not edited, since other formats may
// point to it. Nothing here looks for an equal font; apply() calls this only on a cache miss where
// the present font does not fit.
std::uint32_t StyleTable::font_for(std::optional<std::uint32_t> base, const StyleRequest& r) {
  pugi::xml_node font;
  pugi::xml_node fonts = ensure("fonts");
  if (base && *base < fonts_.size()) {
    font = fonts.append_copy(fonts_[*base]);
  } else {
    // A format without a font of its own gets the default one.
    font = fonts.append_child((prefix_ + "font").c_str());
    font.append_child((prefix_ + "sz").c_str()).append_attribute("val").set_value("11");
    font.append_child((prefix_ + "name").c_str()).append_attribute("val").set_value("Calibri");
    font.append_child((prefix_ + "scheme").c_str()).append_attribute("val").set_value("minor");
  }
  // Both flags are removed first, so neither a duplicate nor an old <b val="0"/> survives to
  // contradict the request.
  for (const char* flag : {"b", "i"}) {
    while (pugi::xml_node n = child_local(font, flag)) font.remove_child(n);
  }
  // Each prepend goes to the front, so italic is added before bold to leave b ahead of i.
  if (r.italic) font.prepend_child((prefix_ + "i").c_str());
  if (r.bold) font.prepend_child((prefix_ + "b").c_str());
  if (r.font_color) {
    pugi::xml_node color = child_local(font, "color");
    // Theme, indexed and tint attributes are cleared, leaving the requested rgb as the only source
    // of the color.
    if (color) {
      while (color.first_attribute()) color.remove_attribute(color.first_attribute());
    } else if (pugi::xml_node sz = child_local(font, "sz")) {
      color = font.insert_child_after((prefix_ + "color").c_str(), sz);
    } else {
      color = font.append_child((prefix_ + "color").c_str());
    }
    color.append_attribute("rgb").set_value(argb(*r.font_color).c_str());
  }
  fonts_.push_back(font);
  recount(fonts, fonts_.size());
  return static_cast<std::uint32_t>(fonts_.size() - 1);
}

// Appends a solid fill and returns its id. In a solid pattern the visible color is the foreground
// one, so no background color is written.
std::uint32_t StyleTable::fill_for(Rgb rgb) {
  pugi::xml_node fills = ensure("fills");
  pugi::xml_node fill = fills.append_child((prefix_ + "fill").c_str());
  pugi::xml_node pattern = fill.append_child((prefix_ + "patternFill").c_str());
  pattern.append_attribute("patternType").set_value("solid");
  pattern.append_child((prefix_ + "fgColor").c_str())
      .append_attribute("rgb")
      .set_value(argb(rgb).c_str());
  fills_.push_back(fill);
  recount(fills, fills_.size());
  return static_cast<std::uint32_t>(fills_.size() - 1);
}

// Returns the id of a format that looks like base with the request applied. If base already
// satisfies it, base itself comes back and the document stays untouched.
std::uint32_t StyleTable::apply(std::uint32_t base, const StyleRequest& r) {
  const std::string key = request_key(base, r);
  if (const auto it = cache_.find(key); it != cache_.end()) return it->second;

  const pugi::xml_node xf = xfs_[base < xfs_.size() ? base : 0];
  const std::optional<std::uint32_t> font_id = attr_u32(xf, "fontId");
  // A missing or out-of-range fontId leaves this null, which counts as a mismatch and leads
  // font_for() to build the default font.
  const pugi::xml_node font =
      font_id && *font_id < fonts_.size() ? fonts_[*font_id] : pugi::xml_node();
  // Bold and italic must match exactly in both directions, while an absent font color accepts
  // whatever color the font has.
  const bool font_same = font && flag_on(font, "b") == r.bold && flag_on(font, "i") == r.italic &&
                         (!r.font_color || same_rgb(child_local(font, "color"), *r.font_color));

  bool fill_same = true;
  if (r.fill) {
    const std::optional<std::uint32_t> fill_id = attr_u32(xf, "fillId");
    const pugi::xml_node fill =
        fill_id && *fill_id < fills_.size() ? fills_[*fill_id] : pugi::xml_node();
    const pugi::xml_node pattern = child_local(fill, "patternFill");
    fill_same = pattern && std::string_view(pattern.attribute("patternType").value()) == "solid" &&
                same_rgb(child_local(pattern, "fgColor"), *r.fill) &&
                !child_local(pattern, "bgColor");
  }
  const pugi::xml_node alignment = child_local(xf, "alignment");
  const bool align_same =
      !r.horizontal ||
      (alignment && std::string_view(alignment.attribute("horizontal").value()) == *r.horizontal);

  std::uint32_t result = base;
  if (!font_same || !fill_same || !align_same) {
    pugi::xml_node list = ensure("cellXfs");
    // Cloning keeps the number format, border and other settings of the base, and leaves cells
    // that use the base unchanged.
    pugi::xml_node clone = list.append_copy(xf);
    if (!font_same) {
      set_attr(clone, "fontId", std::to_string(font_for(font ? font_id : std::nullopt, r)));
      set_attr(clone, "applyFont", "1");
    }
    if (!fill_same) {
      set_attr(clone, "fillId", std::to_string(fill_for(*r.fill)));
      set_attr(clone, "applyFill", "1");
    }
    if (!align_same) {
      pugi::xml_node a = child_local(clone, "alignment");
      // Alignment has to precede protection inside an xf, hence the prepend. An existing element
      // is reused, so settings such as text wrapping survive.
      if (!a) a = clone.prepend_child((prefix_ + "alignment").c_str());
      set_attr(a, "horizontal", *r.horizontal);
      set_attr(clone, "applyAlignment", "1");
    }
    xfs_.push_back(clone);
    recount(list, xfs_.size());
    result = static_cast<std::uint32_t>(xfs_.size() - 1);
    dirty_ = true;
  }
  // Stored even when the result is base, so a repeated request skips the comparisons and cannot
  // add a second clone.
  cache_.emplace(key, result);
  return result;
}

}  // namespace ll::exports::resave
