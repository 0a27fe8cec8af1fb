// The look of each cell format of a workbook, as the page's style objects.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sources/xlsx/styles.hpp"

namespace ll::reading {

// Red, green and blue of a stored colour: a palette index 0-63 gives its default
// palette entry, else the stored ARGB value; theme, automatic and missing colours give
// 0, 0, 0. The tint is not applied.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
[[nodiscard]] Rgb colour_rgb(const sources::xlsx::Color& colour);
// "#RRGGBB" in upper-case hexadecimal.
[[nodiscard]] std::string colour_hex_text(Rgb rgb);

// One precomputed JSON object text per cell format (xf), keys in byte-wise order, so that
// a cell costs one index. Immutable after construction; safe to share between threads.
class CellStyleTable {
 public:
  explicit CellStyleTable(const sources::xlsx::Styles& styles);

  // The style object of cell format `xf`: "{}" for kNoRecord or an index past the table.
  // The view lives as long as the table.
  [[nodiscard]] std::string_view json(std::uint32_t xf) const;

 private:
  std::vector<std::string> objects_;  // distinct objects; many formats look the same
  std::vector<std::uint32_t> index_;  // per xf, into objects_
};

}  // namespace ll::reading
