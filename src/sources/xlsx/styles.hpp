// The workbook's styles part as parsed: number formats, cell formats (xf) and the font,
// fill and border tables they point into.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cells/status.hpp"

namespace ll::sources::xlsx {

class ZipPackage;

// A stored colour; several forms may be present at once (an index with an rgb fallback).
struct Color {
  std::optional<std::uint32_t> rgb;      // ARGB; a six-digit value gets alpha FF
  std::optional<std::uint32_t> indexed;  // palette index
  std::optional<std::uint32_t> theme;    // theme colour index
  bool automatic = false;
  double tint = 0;  // recorded, never applied
  [[nodiscard]] bool present() const { return rgb || indexed || theme || automatic; }
};

enum class Underline : std::uint8_t { None, Single, Double, SingleAccounting, DoubleAccounting };

struct Font {
  bool bold = false, italic = false, strike = false;
  Underline underline = Underline::None;
  std::optional<double> size;  // points
  std::string name;
  Color color;
};

struct Fill {
  bool is_pattern = false;  // false for a gradient fill
  std::string pattern;      // patternType as stored ("solid", "none", ...)
  Color fg, bg;
};

// Style name of each side as stored ("thin", "hair", ...); empty or "none" is no border.
struct Border {
  std::string left, right, top, bottom;
};

enum class HAlign : std::uint8_t {
  General,
  Left,
  Center,
  Right,
  Fill,
  Justify,
  CenterContinuous,
  Distributed
};

struct NumFmt {
  std::uint32_t id = 0;
  std::string code;
};

// One cell format of cellXfs; ids that point past their table mean "none".
struct CellXf {
  std::uint32_t num_fmt_id = 0, font_id = 0, fill_id = 0, border_id = 0;
  HAlign horizontal = HAlign::General;
  bool is_date = false;  // its number format shows a date or a time
};

struct Styles {
  std::vector<NumFmt> num_fmts;
  std::vector<CellXf> cell_xfs;
  std::vector<Font> fonts;
  std::vector<Fill> fills;
  std::vector<Border> borders;

  [[nodiscard]] bool is_date(std::uint32_t xf) const {
    return xf < cell_xfs.size() && cell_xfs[xf].is_date;
  }
  [[nodiscard]] const Font* font(const CellXf& xf) const {
    return xf.font_id < fonts.size() ? &fonts[xf.font_id] : nullptr;
  }
  [[nodiscard]] const Fill* fill(const CellXf& xf) const {
    return xf.fill_id < fills.size() ? &fills[xf.fill_id] : nullptr;
  }
  [[nodiscard]] const Border* border(const CellXf& xf) const {
    return xf.border_id < borders.size() ? &borders[xf.border_id] : nullptr;
  }
};

// Whether number format `id` shows a date or time: a code the workbook defines is judged
// by its text (ids get redefined), else the built-in date ids. `code` is null when the
// workbook does not define the id.
[[nodiscard]] bool is_date_format(std::uint32_t id, const std::string* code);
// Whether a format code shows a date or time (quoted text, escapes, colours, locales and
// conditions skipped; [h], [m], [s] count).
[[nodiscard]] bool is_date_code(std::string_view code);

// Parses the styles part; fails for a part that is not readable XML.
[[nodiscard]] std::expected<Styles, std::string> read_styles(const ZipPackage& zip,
                                                             std::string_view part);

}  // namespace ll::sources::xlsx
