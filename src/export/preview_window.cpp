#include "export/preview_window.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "export/output.hpp"
#include "sources/sources.hpp"
#include "sources/xlsx/workbook.hpp"

namespace ll::exports {

std::string page_number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0) return "0";  // negative zero too
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // sci: [-]d[.ddd]e[+-]xx
  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out += '-';
    pos = 1;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // the value is 0.digits * 10^n
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::string page_cell_text(const cells::JsonCell& cell) {
  struct Visit {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    // The page holds every number as a 64-bit float.
    std::string operator()(std::int64_t i) const { return page_number_text(static_cast<double>(i)); }
    std::string operator()(std::uint64_t u) const { return page_number_text(static_cast<double>(u)); }
    std::string operator()(double d) const { return page_number_text(d); }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visit{}, cell);
}

namespace {

using ColumnMap = std::vector<std::optional<std::uint64_t>>;

// A row past the window in the page's columns: through the map when the page sent one (an
// inserted column, or one the row is too short for, gives ""), else as it is.
std::vector<std::string> page_texts(std::span<const cells::JsonCell> row, const std::optional<ColumnMap>& map) {
  std::vector<std::string> texts;
  if (!map) {
    texts.reserve(row.size());
    for (const cells::JsonCell& c : row) texts.push_back(page_cell_text(c));
    return texts;
  }
  texts.reserve(map->size());
  for (const std::optional<std::uint64_t>& from : *map) {
    texts.push_back(from && *from < row.size() ? page_cell_text(row[*from]) : std::string());
  }
  return texts;
}

Status tail_error(std::string_view path, const std::string& cause) {
  return fail("Failed to read the rows past the preview from " + std::string(path) + ": " + cause);
}

// A map entry past the source's width would leave the column empty in every row past the
// window: the page and the source disagree, which is reported rather than written.
Status check_map_width(const MultiSheetData& sheet, std::uint64_t source_width, std::string_view path) {
  if (!sheet.sourceColumns) return {};
  for (std::size_t k = 0; k < sheet.sourceColumns->size(); ++k) {
    const std::optional<std::uint64_t>& from = (*sheet.sourceColumns)[k];
    if (!from || *from < source_width) continue;
    return tail_error(path, "sheet \"" + sheet.name + "\": sourceColumns[" + std::to_string(k) + "] names source column " +
                                std::to_string(*from) + ", but the source has " + std::to_string(source_width) +
                                " columns, so page column " + std::to_string(k) + " would be empty past the preview");
  }
  return {};
}

MultiSheetData* find_sheet(std::vector<MultiSheetData>& sheets, std::string_view name) {
  for (MultiSheetData& s : sheets) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// Delimited text has one sheet, "Data". Its rows past the window are appended; a failure
// before the window was passed leaves the page's rows as they are (they are all there is).
Status append_delimited_tail(std::vector<MultiSheetData>& sheets, std::string_view path) {
  MultiSheetData* target = find_sheet(sheets, "Data");
  if (target == nullptr) return {};
  std::size_t position = 0;
  std::uint64_t width = 0;
  const sources::RowConsumer consume = [&](std::string_view, std::span<const cells::JsonCell> row) -> Status {
    width = std::max<std::uint64_t>(width, row.size());
    if (position++ >= kPreviewWindow) target->rows.push_back(page_texts(row, target->sourceColumns));
    return {};
  };
  auto st = sources::stream_source_rows(path, consume, false);
  if (!st && position > kPreviewWindow) return tail_error(path, st.error());
  if (position > kPreviewWindow) return check_map_width(*target, width, path);
  return {};
}

// Only the workbook's sheets that the page holds are read, each past its window.
Status append_workbook_tail(std::vector<MultiSheetData>& sheets, std::string_view path) {
  auto book = sources::xlsx::Workbook::open(path_from_utf8(path));
  if (!book) return {};  // the page's rows are all that could be read
  const std::vector<std::string> names = book->sheet_names();
  cells::JsonRow row;
  for (std::size_t index = 0; index < names.size(); ++index) {
    MultiSheetData* target = find_sheet(sheets, names[index]);
    if (target == nullptr) continue;
    auto range = book->used_range(index);
    if (!range || range->rows() <= kPreviewWindow) continue;
    if (auto st = check_map_width(*target, range->cols(), path); !st) return st;
    std::uint64_t position = 0;
    auto sink = [&](std::span<const cells::CellValue> cells, std::span<const std::uint32_t>) -> Status {
      if (position++ < kPreviewWindow) return {};
      cells::cells_to_json_values(cells, row);
      target->rows.push_back(page_texts(row, target->sourceColumns));
      return {};
    };
    if (auto st = book->read_rows(index, *range, range->rows(), sink); !st) return tail_error(path, st.error());
  }
  return {};
}

}  // namespace

bool columns_as_in_source(const MultiSheetData& sheet, std::uint64_t width) {
  if (!sheet.sourceColumns) return true;
  const ColumnMap& map = *sheet.sourceColumns;
  if (map.size() != width) return false;
  for (std::size_t k = 0; k < map.size(); ++k) {
    if (map[k] != k) return false;
  }
  return true;
}

Status append_rows_past_window(std::vector<MultiSheetData>& sheets, std::string_view source_path) {
  switch (sources::source_type(source_path).kind) {
    case sources::SourceKind::Delimited: return append_delimited_tail(sheets, source_path);
    case sources::SourceKind::Workbook: return append_workbook_tail(sheets, source_path);
    case sources::SourceKind::None: return {};
  }
  return {};
}

}  // namespace ll::exports
