// One worksheet part, written as its cells arrive: the cell text is deflated in chunks while
// rows are still coming and spooled, deflated, to a temporary file, since the part's head
// (dimension, frozen pane, column widths) is known only after the last row. Memory stays flat
// in the number of rows. Private to the XLSX writer.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cells/status.hpp"
#include "export/writers/xlsx/deflate.hpp"
#include "export/writers/xlsx/zip_writer.hpp"

namespace ll::exports {

// A temporary file in a given folder, removed from it at once (it lives while open).
// Errors: "Failed to save the workbook: its temporary file could not be written: <system text>".
class Spool {
 public:
  [[nodiscard]] static std::expected<Spool, std::string> create(
      const std::filesystem::path& folder);
  Spool(Spool&&) noexcept;
  Spool& operator=(Spool&&) = delete;
  ~Spool();
  [[nodiscard]] Status write(std::span<const std::uint8_t> bytes);
  // Hands everything written to `zip`, then empties the file for the next sheet.
  [[nodiscard]] Status copy_into(ZipWriter& zip);

 private:
  explicit Spool(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Appends <t>text</t> with the text's stored form (xml:space="preserve" where its ends are
// blank); `scratch` is reused for escaping. The one place a cell text becomes XML. True when
// the text was plain ASCII that needed no escape.
bool append_text_element(std::string& out, std::string_view text, std::string& scratch);

struct SheetLook {
  bool freeze_top_row = false;
  bool fit_widths = false;
  bool selected = false;  // the sheet shown on opening
};

// Cells go in row by row, rows upward and cells left to right within a row. Each call checks
// the limits first: "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384)." and
// "String exceeds Excel's limit of 32,767 characters.". `format` is a StyleTable number.
class SheetPart {
 public:
  SheetPart(ChunkDeflater& deflater, Spool& spool, bool measure_widths);

  // Writes nothing for format 0: an empty cell without a format is no cell.
  [[nodiscard]] Status blank(std::uint64_t r, std::uint64_t c, std::uint32_t format);
  [[nodiscard]] Status boolean(std::uint64_t r, std::uint64_t c, bool v, std::uint32_t format);
  // A non-finite number has no number form in a workbook: it is stored as its text.
  [[nodiscard]] Status number(std::uint64_t r, std::uint64_t c, double v, std::uint32_t format);
  // An empty text is a blank cell.
  [[nodiscard]] Status text(std::uint64_t r, std::uint64_t c, std::string_view v,
                            std::uint32_t format);

  // A text already in the shared-string part at `index`; `v` for the limit and the width.
  [[nodiscard]] Status shared_text(std::uint64_t r, std::uint64_t c, std::string_view v,
                                   std::uint32_t index);

  // Closes the part and adds it to `zip` as `name`.
  [[nodiscard]] Status finish(ZipWriter& zip, std::string_view name, const SheetLook& look);

 private:
  Status open_cell(std::uint64_t r, std::uint64_t c, std::uint32_t format, std::string_view type);
  Status after_cell();
  Status check_text(std::uint64_t r, std::uint64_t c, std::string_view v);
  void widen(std::uint64_t c, std::size_t chars);
  std::string_view column_name(std::uint64_t c);
  const std::string& cell_prefix(std::uint64_t c);  // `<c r="` and the column's letters
  std::string head(const SheetLook& look);

  ChunkDeflater& deflater_;
  Spool& spool_;
  bool measure_;
  ChunkDeflater::Sink sink_;
  std::string buffer_;  // cell text not yet handed to the deflater
  std::string scratch_;
  std::vector<std::string> cell_prefixes_;
  std::vector<std::uint32_t> widths_;  // display columns per column
  std::uint64_t open_row_ = UINT64_MAX;
  char row_text_[12] = {};
  std::size_t row_text_size_ = 0;
  std::uint64_t first_row_ = UINT64_MAX, last_row_ = 0, first_col_ = UINT64_MAX, last_col_ = 0;
  std::uint32_t body_crc_ = 0;
  std::uint64_t body_size_ = 0;
};

}  // namespace ll::exports
