// The package's map: which parts hold the workbook, its sheets, shared strings and styles.
#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sources/xlsx/zip_package.hpp"

namespace ll::sources::xlsx {

enum class SheetKind { Worksheet, Other };  // Other: chart, dialog and macro sheets

struct SheetEntry {
  std::string name;
  std::string part;  // resolved part name; empty when its target is missing or unsafe
  SheetKind kind = SheetKind::Worksheet;
};

struct PackageMap {
  std::string workbook_part;
  std::vector<SheetEntry> sheets;   // workbook order
  std::string shared_strings_part;  // empty when the workbook has none
  std::string styles_part;
  bool date1904 = false;
};

// Folder of a part name with its final "/" ("" for a part at the root).
[[nodiscard]] std::string folder_of(std::string_view part);
// Name of the relationships part of `part` ("_rels/.rels" for the package itself, "").
[[nodiscard]] std::string rels_part_of(std::string_view part);

// Resolves a relationship target against the folder of `source_part` ("/..." from the
// package root), percent-decoded and with "." and ".." folded. Empty when it would climb
// above the root.
[[nodiscard]] std::string resolve_target(std::string_view source_part, std::string_view target);

// Reads _rels/.rels, the workbook part and its relationships.
[[nodiscard]] std::expected<PackageMap, std::string> read_package_map(const ZipPackage& zip);

}  // namespace ll::sources::xlsx
