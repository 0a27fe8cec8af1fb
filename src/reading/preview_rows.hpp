// The capped reader of delimited text (CSV, TSV, TXT) behind the preview.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cells/cells.hpp"

namespace ll::reading {

// Rows of a sheet that reach the page.
inline constexpr std::size_t kPreviewRowLimit = 500;

// How a read whose every record was sound ended.
struct PreviewRowsRead {
  bool limit_reached = false;  // more records than kPreviewRowLimit: the rows are the first ones
};

// Reads the whole delimited file at `path` (opened as given) with the typed field rule,
// appending its first 500 records to `rows` and raising `count` by one for each. Every record
// is counted in `records` and checked, also those past the cap, which are not kept.
// Answers whether the cap was reached when every record is sound, else the reader's error
// text unchanged; `rows`, `count` and `records` then hold what was read before the failing
// record. Memory: the kept rows plus the record being read.
[[nodiscard]] std::expected<PreviewRowsRead, std::string> read_preview_rows(
    std::string_view path, std::int32_t& count, std::vector<cells::JsonRow>& rows,
    std::uint64_t& records);

}  // namespace ll::reading
