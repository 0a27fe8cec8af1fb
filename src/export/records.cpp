// Decoders of the export records, in the object and the array shape.
#include <array>
#include <string_view>

#include "export/export.hpp"

namespace ll::exports {
namespace {

using json_decode::Decoded;
using json_decode::Json;

constexpr std::string_view kOptionsExpecting = "struct ExportOptions";
constexpr std::string_view kOptionsLength = "struct ExportOptions with 6 elements";
constexpr std::string_view kSheetExpecting = "struct MultiSheetData";
constexpr std::string_view kSheetLength = "struct MultiSheetData with 4 elements";
constexpr std::string_view kFewer = "fewer elements in array";

// Position in this table is the field id that option_field switches on, that indexes the seen
// flags and that numbers the elements of the array shape. Reordering the names without the switch
// would set the wrong option.
constexpr std::array<std::string_view, 6> kOptionKeys = {"skipDuplicates",   "skipEmptyRows",
                                                         "skipEmptyColumns", "includeHeader",
                                                         "freezeHeader",     "autoSizeColumns"};
// The order is both the element order of the array shape and the ids of decode_sheet_field. The
// first four entries of kSheetObjectKeys must stay equal to these, since both shapes share that
// switch.
constexpr std::array<std::string_view, 4> kSheetKeys = {"name", "is_active", "rows", "cellStyles"};
// The object shape also takes `sourceColumns`; the array shape keeps its four elements.
constexpr std::array<std::string_view, 5> kSheetObjectKeys = {"name", "is_active", "rows",
                                                              "cellStyles", "sourceColumns"};
constexpr std::string_view kSourceColumnExpecting =
    "a source column index (a non-negative integer) or null";

// Returns the position of the key, or N when it is not in the table. Callers compare the result
// with the table's size before using it as an index.
template <std::size_t N>
std::size_t field_id(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) return i;
  }
  return N;
}

// The default branch takes id 5 and anything above it, so an unknown key's id (6) must be filtered
// out by the caller or it would overwrite autoSizeColumns.
bool& option_field(ExportOptions& o, std::size_t id) {
  switch (id) {
    case 0:
      return o.skipDuplicates;
    case 1:
      return o.skipEmptyRows;
    case 2:
      return o.skipEmptyColumns;
    case 3:
      return o.includeHeader;
    case 4:
      return o.freezeHeader;
    default:
      return o.autoSizeColumns;
  }
}

Decoded<std::vector<std::vector<std::string>>> decode_rows(const Json& v) {
  return json_decode::as_list(
      v, [](const Json& row) { return json_decode::as_list(row, json_decode::as_string); });
}

// Checks just the two outer levels: the value is a list and its rows are arrays. The entries stay
// raw JSON of any kind, and kept_cell_style later ignores those that are not objects.
Decoded<CellStyleRows> decode_style_rows(const Json& v) {
  return json_decode::as_list(v, [](const Json& row) -> Decoded<std::vector<Json>> {
    if (!row.is_array()) return std::unexpected(json_decode::invalid_type(row, "a sequence"));
    return row.get<std::vector<Json>>();
  });
}

// Null for the whole value means no map, while null as an entry means a page column without a
// source column. So [2, null, 0] gives three page columns, the middle one fed by nothing.
Decoded<std::optional<std::vector<std::optional<std::uint64_t>>>> decode_source_columns(
    const Json& v) {
  using Map = std::vector<std::optional<std::uint64_t>>;
  if (v.is_null()) return std::optional<Map>{};
  auto map = json_decode::as_list(v, [](const Json& e) -> Decoded<std::optional<std::uint64_t>> {
    if (e.is_null()) return std::optional<std::uint64_t>{};
    // A negative or fractional number is reported as a bad value, and something like a string as a
    // bad type. The test is on how the JSON number is stored, so 2.0 is refused although it is
    // integral.
    if (!e.is_number_unsigned()) {
      if (e.is_number())
        return std::unexpected(json_decode::invalid_value(e, kSourceColumnExpecting));
      return std::unexpected(json_decode::invalid_type(e, kSourceColumnExpecting));
    }
    return std::optional<std::uint64_t>(e.get<std::uint64_t>());
  });
  if (!map) return std::unexpected(std::move(map.error()));
  return std::optional<Map>(std::move(*map));
}

// The map has one entry per column of the page's sheet (the width of its names row).
std::expected<void, std::string> check_source_columns(const MultiSheetData& sheet) {
  if (!sheet.sourceColumns) return {};
  // Without rows the width is 0 and only an empty map passes. With three column names, a map of
  // two entries fails with length 2. Later code indexes the map by page column, which relies on
  // this match.
  const std::size_t width = sheet.rows.empty() ? 0 : sheet.rows.front().size();
  if (sheet.sourceColumns->size() == width) return {};
  return std::unexpected(json_decode::invalid_length(
      sheet.sourceColumns->size(),
      "one `sourceColumns` entry per column of the sheet (" + std::to_string(width) + ")"));
}

// Decodes field `id` of a sheet from `v` into `out`.
std::expected<void, std::string> decode_sheet_field(MultiSheetData& out, std::size_t id,
                                                    const Json& v) {
  switch (id) {
    case 0: {
      auto s = json_decode::as_string(v);
      if (!s) return std::unexpected(std::move(s.error()));
      out.name = std::move(*s);
      return {};
    }
    case 1: {
      auto b = json_decode::as_bool(v);
      if (!b) return std::unexpected(std::move(b.error()));
      out.is_active = *b;
      return {};
    }
    case 2: {
      auto r = decode_rows(v);
      if (!r) return std::unexpected(std::move(r.error()));
      out.rows = std::move(*r);
      return {};
    }
    case 3: {
      auto st = cell_styles_arg(v);
      if (!st) return std::unexpected(std::move(st.error()));
      out.cellStyles = std::move(*st);
      return {};
    }
    // Id 4, sourceColumns. The array shape loops over the four names of kSheetKeys and so does not
    // get here.
    default: {
      auto map = decode_source_columns(v);
      if (!map) return std::unexpected(std::move(map.error()));
      out.sourceColumns = std::move(*map);
      return {};
    }
  }
}

}  // namespace

// Unknown keys are skipped, and the first bad value ends the decoding. Because items come in
// byte-wise key order, a bad autoSizeColumns is reported before a bad skipDuplicates wherever they
// stood in the input. Missing fields are looked for afterwards, in table order.
Decoded<ExportOptions> export_options_from_object(const Json& object) {
  ExportOptions o;
  std::array<bool, 6> seen{};
  for (const auto& [key, value] : object.items()) {  // keys in byte-wise order
    const std::size_t id = field_id(kOptionKeys, key);
    if (id == kOptionKeys.size()) continue;
    if (seen[id]) return std::unexpected(json_decode::duplicate_field(key));
    auto b = json_decode::as_bool(value);
    if (!b) return std::unexpected(std::move(b.error()));
    option_field(o, id) = *b;
    seen[id] = true;
  }
  for (std::size_t id = 0; id < kOptionKeys.size(); ++id) {
    if (!seen[id]) return std::unexpected(json_decode::missing_field(kOptionKeys[id]));
  }
  return o;
}

// Elements are decoded by position and the length is checked on the way. With four elements, ids 0
// to 3 are decoded and id 4 then fails with length 4, so a bad value among the first four is
// reported in preference to the short length.
Decoded<ExportOptions> export_options_from_array(const Json& array) {
  ExportOptions o;
  const std::size_t n = array.size();
  for (std::size_t id = 0; id < kOptionKeys.size(); ++id) {
    if (id >= n) return std::unexpected(json_decode::invalid_length(id, kOptionsLength));
    auto b = json_decode::as_bool(array[id]);
    if (!b) return std::unexpected(std::move(b.error()));
    option_field(o, id) = *b;
  }
  // Surplus elements are rejected after the six known ones have decoded, so an array of seven with
  // a bad second element reports that element and not the length.
  if (n > kOptionKeys.size()) return std::unexpected(json_decode::invalid_length(n, kFewer));
  return o;
}

Decoded<ExportOptions> export_options_arg(const Json& v) {
  if (v.is_array()) return export_options_from_array(v);
  if (v.is_object()) return export_options_from_object(v);
  return std::unexpected(json_decode::invalid_type(v, kOptionsExpecting));
}

Decoded<MultiSheetData> multi_sheet_data_from_object(const Json& object) {
  MultiSheetData sheet;
  std::array<bool, kSheetObjectKeys.size()> seen{};
  for (const auto& [key, value] : object.items()) {
    const std::size_t id = field_id(kSheetObjectKeys, key);
    if (id == kSheetObjectKeys.size()) continue;
    if (seen[id]) return std::unexpected(json_decode::duplicate_field(key));
    if (auto st = decode_sheet_field(sheet, id, value); !st)
      return std::unexpected(std::move(st.error()));
    seen[id] = true;
  }
  // Ids 0 to 2 name the same fields in both key tables, so kSheetKeys gives the right name here.
  // An absent sourceColumns is accepted as well and leaves the sheet without a map.
  for (std::size_t id = 0; id < 3; ++id) {  // cellStyles may be absent
    if (!seen[id]) return std::unexpected(json_decode::missing_field(kSheetKeys[id]));
  }
  // Waits until the loop is over because it compares two fields, rows and sourceColumns, and needs
  // both decoded.
  if (auto st = check_source_columns(sheet); !st) return std::unexpected(std::move(st.error()));
  return sheet;
}

// All four elements must be present, so a sheet without styles has to pass null as the fourth.
// This shape cannot carry a column map, hence no width check at the end.
Decoded<MultiSheetData> multi_sheet_data_from_array(const Json& array) {
  MultiSheetData sheet;
  const std::size_t n = array.size();
  for (std::size_t id = 0; id < kSheetKeys.size(); ++id) {
    if (id >= n) return std::unexpected(json_decode::invalid_length(id, kSheetLength));
    if (auto st = decode_sheet_field(sheet, id, array[id]); !st)
      return std::unexpected(std::move(st.error()));
  }
  if (n > kSheetKeys.size()) return std::unexpected(json_decode::invalid_length(n, kFewer));
  return sheet;
}

// The shape is chosen per element, so one list may mix array and object sheets.
Decoded<std::vector<MultiSheetData>> sheets_arg(const Json& v) {
  return json_decode::as_list(v, [](const Json& e) -> Decoded<MultiSheetData> {
    if (e.is_array()) return multi_sheet_data_from_array(e);
    if (e.is_object()) return multi_sheet_data_from_object(e);
    return std::unexpected(json_decode::invalid_type(e, kSheetExpecting));
  });
}

// Also decodes the cellStyles field of a sheet, where null ends up the same as an absent field: no
// styles.
Decoded<std::optional<CellStyleRows>> cell_styles_arg(const Json& v) {
  if (v.is_null()) return std::optional<CellStyleRows>{};
  auto rows = decode_style_rows(v);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return std::optional<CellStyleRows>(std::move(*rows));
}

}  // namespace ll::exports
