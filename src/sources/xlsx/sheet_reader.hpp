// One worksheet part streamed twice: once for the used range, once for the rows.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "sources/xlsx/shared_strings.hpp"
#include "sources/xlsx/styles.hpp"
#include "sources/xlsx/workbook.hpp"
#include "sources/xlsx/zip_package.hpp"

namespace ll::sources::xlsx {

inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxCols = 16384;
// Cells held at once when a sheet's rows are not stored in ascending order.
inline constexpr std::size_t kUnorderedCellCap = 50'000'000;
// Text of one cell, as the delimited reader's record limit.
inline constexpr std::size_t kMaxCellText = std::size_t{128} << 20;

struct SheetScan {
  Range range;
  bool ascending = true;  // cell records never go back to an earlier row
};

// Parses a cell reference such as "B12" into 0-based row and column; false when it is
// malformed or beyond XFD1048576.
[[nodiscard]] bool parse_cell_ref(std::string_view ref, std::uint32_t& row, std::uint32_t& col);

// Pass 1: bounds of the cells that hold a value, in O(1) memory. Fails for malformed XML
// and for references out of bounds.
[[nodiscard]] std::expected<SheetScan, std::string> scan_sheet(const ZipPackage& zip,
                                                               std::string_view part,
                                                               const SharedStrings& sst);

// Pass 2: the rows of `scan.range`, at most `limit` of them. A sink error is returned
// unchanged.
[[nodiscard]] Status read_sheet_rows(const ZipPackage& zip, std::string_view part,
                                     const SharedStrings& sst, const Styles& styles,
                                     const SheetScan& scan, std::uint64_t limit,
                                     const RowSink& sink);

}  // namespace ll::sources::xlsx
