/*
 * Turns a zip package's relationship parts and its workbook part into a PackageMap.
 * read_package_map finds the workbook part through the package's own relationships, loads it, then
 * reads that part's relationships to give each sheet, the shared strings and the styles a part
 * name. Relationship targets pass through resolve_target, so they reach the map as folded paths
 * from the package root, or empty. Load failures travel in the Status that read_rels fills; it
 * must be tested after each call, because an empty result can also mean that the part is absent.
 */
#include "sources/xlsx/package.hpp"

#include <map>

#include "sources/xlsx/xml.hpp"

namespace ll::sources::xlsx {
namespace {

struct Relationship {
  std::string type;  // the Type URI
  std::string part;  // resolved; empty when external or unsafe
};

// Compares only the last segment of the Type URI, so the same word matches whatever namespace
// precedes it. The '/' before the tail rejects a longer word that merely ends the same, and the
// strict size test keeps that index in range.
bool type_is(std::string_view type, std::string_view tail) {
  return type.size() > tail.size() && type.ends_with(tail) &&
         type[type.size() - tail.size() - 1] == '/';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it is copied as it stands: "a%20b" becomes "a b", while
// "100%" and "%zz" stay unchanged.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Id -> relationship of one .rels part; a missing or unreadable part gives none.
std::map<std::string, Relationship, std::less<>> read_rels(const ZipPackage& zip,
                                                           std::string_view source_part,
                                                           Status& status) {
  std::map<std::string, Relationship, std::less<>> rels;
  const std::string name = rels_part_of(source_part);
  // Absence is no failure: status stays as the caller passed it.
  if (!zip.has(name)) return rels;
  pugi::xml_document doc;
  status = load_part(zip, name, doc);
  if (!status) return rels;
  for (pugi::xml_node r : child_named(doc, "Relationships").children()) {
    if (local_name(r.name()) != "Relationship") continue;
    const char* id = attr_named(r, "Id");
    const char* type = attr_named(r, "Type");
    const char* target = attr_named(r, "Target");
    const char* mode = attr_named(r, "TargetMode");
    if (id == nullptr || type == nullptr || target == nullptr) continue;
    Relationship rel{type, ""};
    if (mode == nullptr || std::string_view(mode) != "External")
      rel.part = resolve_target(source_part, target);
    // emplace keeps the first relationship when an Id is repeated. An external target is stored
    // too, with an empty part.
    rels.emplace(id, std::move(rel));
  }
  return rels;
}

}  // namespace

std::string folder_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string rels_part_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return folder_of(part) + "_rels/" + std::string(file) + ".rels";
}

// Decoding comes before the split, so "%2E%2E" is folded like a plain "..". From
// "xl/workbook.xml", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml",
// "../docProps/app.xml" gives "docProps/app.xml", and "../../a.xml" gives an empty string, since
// the second ".." finds no segment left.
std::string resolve_target(std::string_view source_part, std::string_view target) {
  const std::string decoded = percent_decode(target);
  std::string path =
      decoded.starts_with('/') ? decoded.substr(1) : folder_of(source_part) + decoded;
  // These are views into path, which must stay unchanged until out is built.
  std::vector<std::string_view> segments;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (segments.empty()) return {};  // climbs above the package root
      segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (const std::string_view seg : segments) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

std::expected<PackageMap, std::string> read_package_map(const ZipPackage& zip) {
  PackageMap map;
  Status status;
  for (const auto& [id, rel] : read_rels(zip, "", status)) {
    if (type_is(rel.type, "officeDocument") && !rel.part.empty()) {
      map.workbook_part = rel.part;
      break;
    }
  }
  if (!status) return std::unexpected(std::move(status.error()));
  // Without an officeDocument relationship that names a part in the zip, the customary workbook
  // path is tried before the package is refused.
  if (map.workbook_part.empty() || !zip.has(map.workbook_part))
    map.workbook_part = "xl/workbook.xml";
  if (!zip.has(map.workbook_part)) {
    return std::unexpected(
        std::string("Not an Office Open XML workbook: the package has no workbook part"));
  }

  pugi::xml_document doc;
  if (Status st = load_part(zip, map.workbook_part, doc); !st)
    return std::unexpected(std::move(st.error()));
  const auto rels = read_rels(zip, map.workbook_part, status);
  if (!status) return std::unexpected(std::move(status.error()));

  const pugi::xml_node workbook = child_named(doc, "workbook");
  if (!workbook) {
    return std::unexpected("Not an Office Open XML workbook: " + map.workbook_part +
                           " has no workbook element");
  }
  if (const char* d = attr_named(child_named(workbook, "workbookPr"), "date1904")) {
    const std::string_view v(d);
    map.date1904 = v == "1" || v == "true";
  }
  for (pugi::xml_node sheet : child_named(workbook, "sheets").children()) {
    if (sheet.type() != pugi::node_element || local_name(sheet.name()) != "sheet") continue;
    SheetEntry entry;
    if (const char* name = attr_named(sheet, "name")) entry.name = name;
    // The relationship id is the one prefixed attribute named "id" (r:id).
    for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view qualified(a.name());
      if (qualified.find(':') == std::string_view::npos || local_name(a.name()) != "id") continue;
      if (const auto it = rels.find(std::string_view(a.value())); it != rels.end()) {
        entry.part = it->second.part;
        entry.kind =
            type_is(it->second.type, "worksheet") ? SheetKind::Worksheet : SheetKind::Other;
      }
    }
    // A sheet whose relationship is not found is still added, with an empty part and the default
    // kind, so positions keep matching the workbook's sheet order.
    map.sheets.push_back(std::move(entry));
  }
  // The map iterates in Id order, so among several relationships of one type the lowest Id with a
  // non-empty part wins.
  for (const auto& [id, rel] : rels) {
    if (type_is(rel.type, "sharedStrings") && map.shared_strings_part.empty())
      map.shared_strings_part = rel.part;
    if (type_is(rel.type, "styles") && map.styles_part.empty()) map.styles_part = rel.part;
  }
  return map;
}

}  // namespace ll::sources::xlsx
