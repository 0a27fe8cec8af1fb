// The workbook reader fed whole packages: open, then every sheet's used range and its first
// rows, as the reading commands do. Only one-line errors or rows of the promised width.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sources/xlsx/workbook.hpp"

namespace {

const std::string& scratch_path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("ll-fuzz-" + std::to_string(getpid()) + ".xlsx"))
          .string();
  return path;
}

void check_error(const std::string& text) {
  if (text.empty() || text.find('\n') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(scratch_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto book = ll::sources::xlsx::Workbook::open(scratch_path());
  if (!book) {
    check_error(book.error());
    return 0;
  }
  const std::size_t sheets = book->sheet_names().size();
  for (std::size_t i = 0; i < sheets; ++i) {
    auto range = book->used_range(i);
    if (!range) {
      check_error(range.error());
      continue;
    }
    if (!range->empty && (range->last_row < range->first_row || range->last_col < range->first_col))
      std::abort();
    std::uint64_t rows = 0;
    // A few rows of at most a narrow window: a two-cell sheet can span 16,384 columns.
    ll::sources::xlsx::Range window = *range;
    if (!window.empty && window.cols() > 64) window.last_col = window.first_col + 63;
    const ll::Status st =
        book->read_rows(i, window, 64,
                        [&](std::span<const ll::cells::CellValue> cells,
                            std::span<const std::uint32_t> xfs) -> ll::Status {
                          if (cells.size() != window.cols() || xfs.size() != cells.size())
                            std::abort();
                          for (const auto& c : cells) (void)ll::cells::cell_display_text(c);
                          ++rows;
                          return {};
                        });
    if (!st) check_error(st.error());
    if (rows > 64 || rows > window.rows()) std::abort();
  }
  return 0;
}
