/*
 * Builds event payloads by appending JSON text straight to strings. SheetChunkPayload keeps two
 * arrays open, rows in out_ and styles in styles_, so a row's values and styles can be added in
 * turn; finish() closes and joins them.
 */
#include "reading/payloads.hpp"

namespace ll::reading {

std::string sheet_meta_payload(std::string_view path, std::string_view sheet,
                               std::uint64_t total_rows) {
  std::string out = "{\"file_path\":";
  cells::append_json_string(out, path);
  out += ",\"sheet_name\":";
  cells::append_json_string(out, sheet);
  out += ",\"total_rows\":";
  out += std::to_string(total_rows);
  out += '}';
  return out;
}

std::string text_payload(std::string_view text) {
  std::string out;
  cells::append_json_string(out, text);
  return out;
}

SheetChunkPayload::SheetChunkPayload(std::string_view path, std::string_view sheet,
                                     bool with_styles)
    : with_styles_(with_styles) {
  out_ = "{\"file_path\":";
  cells::append_json_string(out_, path);
  out_ += ",\"sheet_name\":";
  cells::append_json_string(out_, sheet);
  out_ += ",\"data\":[";
  // "null" is already the complete value, so the style methods must not be called without styles:
  // their text would follow it.
  styles_ = with_styles ? "[" : "null";
}

void SheetChunkPayload::add_row(std::span<const cells::JsonCell> values) {
  if (!first_row_) out_ += ',';
  first_row_ = false;
  cells::append_json_row(out_, values);
}

void SheetChunkPayload::begin_style_row() {
  if (!first_style_row_) styles_ += ',';
  first_style_row_ = false;
  // Reset for each row, so that its first object gets no comma.
  first_style_ = true;
  styles_ += '[';
}

void SheetChunkPayload::add_style(std::string_view object_json) {
  if (!first_style_) styles_ += ',';
  first_style_ = false;
  styles_ += object_json;
}

void SheetChunkPayload::end_style_row() { styles_ += ']'; }

std::string SheetChunkPayload::finish() && {
  out_ += "],\"styles\":";
  out_ += styles_;
  // Closes the array opened in the constructor; "null" has no bracket to close.
  if (with_styles_) out_ += ']';
  out_ += ",\"is_last\":true}";
  return std::move(out_);
}

}  // namespace ll::reading
