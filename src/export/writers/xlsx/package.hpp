// A new workbook package being written: its fixed parts, one worksheet part at a time, the
// workbook and styles parts at the end, then the read-back check. Private to the XLSX writer.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
  // With `shared_strings`, texts may go to the shared-string part (share()).
  // Error: the system's text alone when the file cannot be created.
  [[nodiscard]] static std::expected<std::unique_ptr<WorkbookPackage>, std::string> create(
      std::string_view path, std::vector<std::string> sheet_names, bool shared_strings = false);

  StyleTable& styles() { return styles_; }

  // The shared-string index of `text` (equal texts share one). Only with `shared_strings`;
  // memory grows with the distinct texts, so only for workbooks already held in memory.
  [[nodiscard]] std::uint32_t share(std::string_view text);

  // The next worksheet; the one before must have been finished.
  [[nodiscard]] SheetPart& begin_sheet(bool measure_widths);
  [[nodiscard]] Status finish_sheet(bool freeze_top_row, bool fit_widths);

  // Worksheets never begun are written empty. Then the package is closed and read back:
  // "Failed to save the workbook: <part> is incomplete (the disk may be full)".
  [[nodiscard]] Status save();

 private:
  WorkbookPackage(std::string path, std::vector<std::string> names, ZipWriter zip, Spool spool);
  [[nodiscard]] std::string shared_strings_xml() const;

  std::string path_;
  std::vector<std::string> names_;
  ZipWriter zip_;
  Spool spool_;
  ChunkDeflater deflater_;
  StyleTable styles_;
  std::optional<SheetPart> sheet_;
  bool shared_strings_ = false;
  std::unordered_map<std::string, std::uint32_t> shared_index_;
  std::vector<const std::string*> shared_;  // by index; keys of shared_index_
  std::size_t sheets_done_ = 0;
};

}  // namespace ll::exports
