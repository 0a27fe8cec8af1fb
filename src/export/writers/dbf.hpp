// dBase tables ("dbf") of character fields in both pipelines: our own small table writer,
// the batch measuring pass and its truncation warning, the multi-sheet merge.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/writer.hpp"

namespace ll::exports {

namespace dbf {

inline constexpr std::size_t kMaxFieldLength = 255;
inline constexpr std::string_view kTruncationWarning =
    "WARNING: DBF limit reached (255 chars). Some cells were truncated.";

struct Field {
  std::string name;     // at most 11 bytes
  std::uint8_t length;  // 1..255
};

// "Col" and the position.
[[nodiscard]] std::string field_name(std::size_t position);

// Why a table of these fields cannot be written (none, a name past 11 bytes, a header or a
// record past the format's 16-bit lengths); success when it can.
[[nodiscard]] Status check_fields(std::span<const Field> fields);

// A table being written: header and descriptors at start, then one record per call. The
// table is completed (record count rewritten, end-of-file marker) by complete() or, at the
// latest, when the object is released, so a table cut short still reads as what it holds.
class Table {
 public:
  // Creates or replaces the file. Errors: check_fields' text; the system's text.
  [[nodiscard]] static std::expected<std::unique_ptr<Table>, std::string> start(
      const std::filesystem::path& path, std::vector<Field> fields);
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table();

  // One text per field, in order, each cut to its field's length at a character boundary;
  // texts beyond the fields are ignored, fewer texts than fields are refused.
  [[nodiscard]] Status write(std::span<const std::string> texts);
  // Same, for views; a missing text counts as empty.
  [[nodiscard]] Status write_padded(std::span<const std::string_view> texts);
  [[nodiscard]] Status complete();

  [[nodiscard]] std::size_t field_count() const { return fields_.size(); }

 private:
  Table(std::filesystem::path path, std::vector<Field> fields, BufferedOutput out);
  void append_field(std::size_t i, std::string_view text);

  std::filesystem::path path_;
  std::vector<Field> fields_;
  BufferedOutput out_;
  std::string record_;
  std::uint32_t records_ = 0;
  bool completed_ = false;
};

}  // namespace dbf

// Batch: measures every source first, warns once through "log-message" when a text is cut.
[[nodiscard]] std::unique_ptr<BatchWriter> make_dbf_batch_writer(BatchContext& ctx);
// Multi-sheet: the kept rows of all sheets in one table.
[[nodiscard]] Status write_dbf_sheets(SheetsContext& ctx);

}  // namespace ll::exports
