/*
 * Turns each cell format of a workbook into JSON style text once, so that a later lookup is by
 * number alone. The constructor runs style_object over cell_xfs in order; equal texts share one
 * entry in objects_, and index_ maps each format to its entry. Colours pass through colour_rgb,
 * which gives black when it finds no usable value. style_object relies on that: it leaves black
 * out, so an unset colour adds no key.
 */
#include "reading/cell_styles.hpp"

#include <cmath>
#include <unordered_map>

#include "cells/cells.hpp"

namespace ll::reading {
namespace {

namespace xlsx = sources::xlsx;

// Default indexed palette of SpreadsheetML (RGB); entries 0-7 repeat 8-15.
constexpr std::array<std::uint32_t, 64> kPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  //
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  //
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  //
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  //
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  //
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

Rgb from_value(std::uint32_t v) {
  // Each cast keeps the low 8 bits, which drops the alpha byte: 0xFF336699 gives 0x33, 0x66, 0x99.
  return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
             static_cast<std::uint8_t>(v)};
}

bool is_black(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }
bool is_white(Rgb c) { return c.r == 255 && c.g == 255 && c.b == 255; }

bool has_side(const std::string& style) { return !style.empty() && style != "none"; }

// Keys are added in byte-wise sorted order.
std::string style_object(const xlsx::Styles& styles, const xlsx::CellXf& xf) {
  // Each of the three may be null; a null one adds no keys.
  const xlsx::Font* font = styles.font(xf);
  const xlsx::Fill* fill = styles.fill(xf);
  const xlsx::Border* border = styles.border(xf);

  std::string out = "{";
  const auto key = [&out](std::string_view name) {
    // A size of 1 means only the "{" is there, so the first key gets no comma.
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
  };

  if (fill != nullptr && fill->is_pattern) {
    // The background colour counts only when the foreground is absent, black or white: white over
    // 0xFFFF00 gives "#FFFF00". The break keeps the key from being written twice.
    for (const xlsx::Color* c : {&fill->fg, &fill->bg}) {
      if (!c->present()) continue;
      const Rgb rgb = colour_rgb(*c);
      if (is_black(rgb) || is_white(rgb)) continue;
      key("backgroundColor");
      cells::append_json_string(out, colour_hex_text(rgb));
      break;
    }
  }
  if (border != nullptr && (has_side(border->left) || has_side(border->right) ||
                            has_side(border->top) || has_side(border->bottom))) {
    // One styled side is enough for a full border; the stored line style is not carried over.
    key("border");
    out += "\"1px solid #000000\"";
  }
  if (font != nullptr) {
    if (const Rgb rgb = colour_rgb(font->color); !is_black(rgb)) {
      key("color");
      cells::append_json_string(out, colour_hex_text(rgb));
    }
    if (!font->name.empty()) {
      key("fontFamily");
      cells::append_json_string(out, font->name);
    }
    // JSON has no NaN or infinity, so such a size is left out.
    if (font->size && std::isfinite(*font->size) && *font->size > 0) {
      key("fontSize");
      cells::append_json_number(out, *font->size);
    }
    if (font->italic) {
      key("fontStyle");
      out += "\"italic\"";
    }
    if (font->bold) {
      key("fontWeight");
      out += "\"bold\"";
    }
    if (font->strike) {
      key("strikethrough");
      out += "true";
    }
  }
  if (xf.horizontal == xlsx::HAlign::Center || xf.horizontal == xlsx::HAlign::Right) {
    key("textAlign");
    out += xf.horizontal == xlsx::HAlign::Center ? "\"center\"" : "\"right\"";
  }
  if (font != nullptr && font->underline != xlsx::Underline::None) {
    key("textDecoration");
    out += "\"underline\"";
  }
  out += '}';
  return out;
}

}  // namespace

Rgb colour_rgb(const xlsx::Color& colour) {
  // The palette index wins over a stored value: 10 gives 0xFF0000. An index of 64 or more falls
  // through to the stored value, then to black.
  if (colour.indexed && *colour.indexed < kPalette.size())
    return from_value(kPalette[*colour.indexed]);
  if (colour.rgb) return from_value(*colour.rgb);
  return {};
}

std::string colour_hex_text(Rgb rgb) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  for (const std::uint8_t byte : {rgb.r, rgb.g, rgb.b}) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

CellStyleTable::CellStyleTable(const xlsx::Styles& styles) {
  std::unordered_map<std::string, std::uint32_t> seen;
  index_.reserve(styles.cell_xfs.size());
  for (const xlsx::CellXf& xf : styles.cell_xfs) {
    std::string object = style_object(styles, xf);
    // The size is read before the push, so it is the position a new text will get. Texts A, B, A
    // give objects_ {A, B} and index_ {0, 1, 0}. The map copies its key, which leaves the text
    // free to be moved.
    const auto [it, fresh] = seen.try_emplace(object, static_cast<std::uint32_t>(objects_.size()));
    if (fresh) objects_.push_back(std::move(object));
    index_.push_back(it->second);
  }
}

std::string_view CellStyleTable::json(std::uint32_t xf) const {
  if (xf >= index_.size()) return "{}";  // kNoRecord lands here too
  return objects_[index_[xf]];
}

}  // namespace ll::reading
