// Event payloads of a read, serialised with the cells module's JSON writer (exact number text,
// no throw on odd bytes); record keys in declaration order.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cells/cells.hpp"

namespace ll::reading {

// SheetMeta {file_path, sheet_name, total_rows}.
[[nodiscard]] std::string sheet_meta_payload(std::string_view path, std::string_view sheet,
                                             std::uint64_t total_rows);

// A text as a JSON string: the payload of "file-done" and "excel-error".
[[nodiscard]] std::string text_payload(std::string_view text);

// SheetChunk {file_path, sheet_name, data, styles, is_last}, built row by row so that the
// rows are written once into the payload text. `is_last` is always true: a sheet travels in
// one chunk.
class SheetChunkPayload {
 public:
  // `with_styles` false: `styles` is null (delimited text).
  SheetChunkPayload(std::string_view path, std::string_view sheet, bool with_styles);

  void add_row(std::span<const cells::JsonCell> values);
  // A row of style objects, each already JSON object text.
  void begin_style_row();
  void add_style(std::string_view object_json);
  void end_style_row();

  [[nodiscard]] std::string finish() &&;

 private:
  std::string out_;
  std::string styles_;  // null or "[" rows...; joined to out_ by finish()
  bool with_styles_;
  bool first_row_ = true;
  bool first_style_row_ = true;
  bool first_style_ = true;
};

}  // namespace ll::reading
