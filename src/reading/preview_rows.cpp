#include "reading/preview_rows.hpp"

#include "sources/sources.hpp"

namespace ll::reading {

std::expected<PreviewRowsRead, std::string> read_preview_rows(std::string_view path,
                                                              std::int32_t& count,
                                                              std::vector<cells::JsonRow>& rows,
                                                              std::uint64_t& records) {
  // Past the cap the consumer keeps accepting, so the reader goes to the end of the file:
  // that finds a bad record anywhere and gives the real number of records.
  const sources::RowConsumer keep = [&](std::string_view,
                                        std::span<const cells::JsonCell> cells) -> Status {
    ++records;
    if (count >= static_cast<std::int32_t>(kPreviewRowLimit)) return {};
    rows.emplace_back(cells.begin(), cells.end());
    ++count;
    return {};
  };
  Status read = sources::stream_source_rows(path, keep, /*text_cells=*/false);
  if (!read) return std::unexpected(std::move(read.error()));
  return PreviewRowsRead{.limit_reached = records > kPreviewRowLimit};
}

}  // namespace ll::reading
