// OpenDocument spreadsheet ("ods") in both pipelines. The content part is spooled to a temporary
// file row by row and zipped with the package's other parts when the export finishes.
#pragma once
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/writer.hpp"

namespace ll::exports {

namespace ods {

enum class XmlPlace : std::uint8_t { Attribute, Paragraph };

// The one escaping of text into the package's XML. Markup characters become entities;
// characters XML forbids and bytes that are not UTF-8 become U+FFFD (one of them would make
// readers refuse the whole file). In a paragraph, every space that a reader would collapse or trim,
// and every tab becomes text:s or text:tab, and every line break (LF, CR or CR LF) ends the
// paragraph and opens the next; in an attribute, tabs and line breaks become character
// references.
void append_xml_text(std::string& out, std::string_view text, XmlPlace place);

// The multi-sheet number reading: optional sign, digits with an optional fraction, an
// optional exponent, or inf, infinity and nan in any letter case; nothing else, no blanks.
// Out-of-range values read as infinity or zero.
[[nodiscard]] std::optional<double> read_float(std::string_view text);

// content.xml written as it goes; tables one after another, rows in order.
class Document {
 public:
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  // Creates the spool file. Error: "Failed to write ODS file: <system text>".
  [[nodiscard]] Status open();
  void begin_table(std::string_view name);
  void begin_row();
  void float_cell(double v);  // a non-finite value becomes a text cell holding its text
  void bool_cell(bool v);
  void text_cell(std::string_view text);
  void end_row();
  void end_table();
  // The whole package at `destination`, replacing it. Error: "Failed to write ODS file: ...".
  [[nodiscard]] Status save(const std::filesystem::path& destination);

 private:
  [[nodiscard]] Status drain();

  std::FILE* spool_ = nullptr;
  int spool_errno_ = 0;
  std::uint64_t spooled_ = 0;  // bytes handed to the spool file
  std::string buf_;
  std::string scratch_;
  // The columns element of each table, rewritten at save once the widest row is known.
  struct ColumnSlot {
    std::uint64_t offset;
    std::size_t columns;
  };
  std::vector<ColumnSlot> slots_;
  std::size_t row_cells_ = 0;
  std::size_t table_rows_ = 0;
};

}  // namespace ods

// Batch: one sheet "Exported Data" holding the rows of every source.
[[nodiscard]] std::unique_ptr<BatchWriter> make_ods_batch_writer(BatchContext& ctx);
// Multi-sheet: one sheet per record, named with the record's name.
[[nodiscard]] Status write_ods_sheets(SheetsContext& ctx);

}  // namespace ll::exports
