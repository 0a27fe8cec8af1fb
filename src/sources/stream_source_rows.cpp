#include <filesystem>
#include <limits>
#include <new>

#include "sources/delimited.hpp"
#include "sources/sources.hpp"
#include "sources/xlsx/workbook.hpp"

namespace ll::sources {
namespace {

// Paths arrive as UTF-8; a plain std::string would go through the local code page on
// some systems.
std::filesystem::path to_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string sheet_error(std::string_view sheet, std::string_view cause) {
  std::string named = "Sheet \"" + std::string(sheet) + "\"";
  if (cause.starts_with(named)) return std::string(cause);  // already says which sheet
  std::string text = "Cannot read sheet \"";
  text.append(sheet);
  text.append("\": ");
  text.append(cause);
  return text;
}

Status stream_delimited(std::string_view path, char delimiter, const RowConsumer& consume, bool text_cells) {
  auto reader = DelimitedReader::open(to_path(path), DelimitedOptions{.delimiter = delimiter});
  if (!reader) return fail(std::move(reader.error()));
  // One record and one row for the whole file: their storage is reused record after record.
  DelimitedRecord record;
  cells::JsonRow row;
  for (;;) {
    auto got = reader->next(record);
    if (!got) return fail(std::move(got.error()));
    if (!*got) return {};
    row.resize(record.size());
    if (text_cells) {
      for (std::size_t k = 0; k < record.size(); ++k) cells::csv_field_to_json_string(record[k], row[k]);
    } else {
      for (std::size_t k = 0; k < record.size(); ++k) cells::csv_field_to_json_value(record[k], row[k]);
    }
    if (Status st = consume("Data", row); !st) return st;
  }
}

Status stream_workbook(std::string_view path, const RowConsumer& consume, bool text_cells) {
  auto book = xlsx::Workbook::open(to_path(path));
  if (!book) return fail(std::move(book.error()));
  const std::vector<std::string>& names = book->sheet_names();
  cells::JsonRow row;
  for (std::size_t index = 0; index < names.size(); ++index) {
    const std::string& name = names[index];
    if (!book->is_worksheet(index)) continue;  // chart and dialog sheets hold no cells
    // A worksheet left out would let an export report success without its rows.
    auto range = book->used_range(index);
    if (!range) return fail(sheet_error(name, range.error()));
    if (range->empty) continue;
    bool consumer_failed = false;
    auto sink = [&](std::span<const cells::CellValue> cells, std::span<const std::uint32_t>) -> Status {
      if (text_cells) {
        cells::cells_to_json_strings(cells, row);
      } else {
        cells::cells_to_json_values(cells, row);
      }
      Status st = consume(name, row);
      consumer_failed = !st;
      return st;
    };
    Status st = book->read_rows(index, *range, std::numeric_limits<std::uint64_t>::max(), sink);
    if (!st) return consumer_failed ? st : fail(sheet_error(name, st.error()));
  }
  return {};
}

}  // namespace

Status stream_source_rows(std::string_view path, const RowConsumer& consume, bool text_cells) {
  SourceType type = source_type(path);
  try {
    switch (type.kind) {
      case SourceKind::Delimited: return stream_delimited(path, type.delimiter, consume, text_cells);
      case SourceKind::Workbook: return stream_workbook(path, consume, text_cells);
      case SourceKind::None: break;
    }
  } catch (const std::bad_alloc&) {
    return fail("Out of memory while reading " + std::string(path));
  }
  return fail("Unsupported source file: " + std::string(path));
}

}  // namespace ll::sources
