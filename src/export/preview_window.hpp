// The page holds only each sheet's first rows (the preview window); an export of its sheets
// takes the rest of each sheet from the source file.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cells/cells.hpp"
#include "cells/status.hpp"
#include "export/export.hpp"

namespace ll::exports {

// Rows of a sheet that the reading side sends to the page.
inline constexpr std::size_t kPreviewWindow = 500;

// The page's text of a cell: null "", booleans "true"/"false", numbers as the page's
// number-to-text prints them (no fraction when integral, exponent from 1e21 and below 1e-6).
[[nodiscard]] std::string page_cell_text(const cells::JsonCell& cell);
[[nodiscard]] std::string page_number_text(double v);

// Whether the page's columns are the source's `width` columns in their order (no map, or
// the map 0, 1, ..., width - 1).
[[nodiscard]] bool columns_as_in_source(const MultiSheetData& sheet, std::uint64_t width);

// Appends to each sheet the source's rows past the window of the source sheet of the same
// name (the first page sheet of that name; "Data" for delimited text), as page texts mapped
// through the sheet's sourceColumns, with no styles. A source that cannot be opened, or fails before any row past a window, adds
// nothing: the page's rows are all that could be read. Failing while those rows are read
// is an error: "Failed to read the rows past the preview from <path>: <cause>", also when
// a sourceColumns entry names a column past the source's width.
[[nodiscard]] Status append_rows_past_window(std::vector<MultiSheetData>& sheets,
                                             std::string_view source_path);

}  // namespace ll::exports
