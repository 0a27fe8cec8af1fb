// A new workbook package being written: its fixed parts, one worksheet part at a time, the
// workbook and styles parts at the end, then the read-back check. Private to the XLSX writer.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cells/status.hpp"
#include "export/writers/xlsx/deflate.hpp"
#include "export/writers/xlsx/sheet_part.hpp"
#include "export/writers/xlsx/styles.hpp"
#include "export/writers/xlsx/zip_writer.hpp"

namespace ll::exports {

class WorkbookPackage {
 public:
  // Creates the file at `path` (UTF-8) with room for `sheet_names.size()` worksheets, named
  // so (the caller has made them valid and distinct); the temporary spool goes beside it.
  // Error: the system's text alone when the file cannot be created.
  [[nodiscard]] static std::expected<std::unique_ptr<WorkbookPackage>, std::string> create(
      std::string_view path, std::vector<std::string> sheet_names);

  StyleTable& styles() { return styles_; }

  // The next worksheet; the one before must have been finished.
  [[nodiscard]] SheetPart& begin_sheet(bool measure_widths);
  [[nodiscard]] Status finish_sheet(bool freeze_top_row, bool fit_widths);

  // Worksheets never begun are written empty. Then the package is closed and read back:
  // "Failed to save the workbook: <part> is incomplete (the disk may be full)".
  [[nodiscard]] Status save();

 private:
  WorkbookPackage(std::string path, std::vector<std::string> names, ZipWriter zip, Spool spool);

  std::string path_;
  std::vector<std::string> names_;
  ZipWriter zip_;
  Spool spool_;
  ChunkDeflater deflater_;
  StyleTable styles_;
  std::optional<SheetPart> sheet_;
  std::size_t sheets_done_ = 0;
};

}  // namespace ll::exports
