/*
 * Saves the source workbook with the page's edits in it, or writes a new workbook when that cannot
 * be done. plan_resave opens and checks the source and loads what may change; a null plan means
 * nothing has been written yet, so the fallback can start afresh. run_resave then edits the
 * sheets, gathers the changed parts as bytes keyed by zip entry, and hands them to save, which
 * copies the other entries still compressed. The Plan owns the open source archive and the edited
 * XML, and has to live until the output is closed, because copied entries are read from it only
 * then.
 */
#include "export/writers/xlsx/xlsx_resave.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "cells/text.hpp"
#include "export/output.hpp"
#include "export/preview_window.hpp"
#include "export/writers/color.hpp"
#include "export/writers/xlsx/xlsx_new.hpp"
#include "export/writers/xlsx/xlsx_resave_parts.hpp"
#include "sources/xlsx/package.hpp"
#include "sources/xlsx/workbook.hpp"
#include "sources/xlsx/zip_package.hpp"

namespace ll::exports {
namespace {

using namespace resave;
namespace xs = sources::xlsx;
using xs::folder_of;
using xs::rels_part_of;

// Inflated size of a worksheet we edit in memory, and of every other part we read.
constexpr std::size_t kSheetCap = std::size_t{256} << 20;
constexpr std::size_t kPartCap = std::size_t{64} << 20;

constexpr std::string_view kStylesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr std::string_view kStylesContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// Discarding closes the archive without writing, which suits a source that is only read.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// The root locale keeps the result independent of the system language: under Turkish rules the i
// of "#div/0!" would become a dotted capital and match no error text.
std::string unicode_upper(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// ---- Cell texts and typed values ------------------------------------------------------

std::string fixed_number_text(double v) {
  // Gives the shortest digits that read back as the same double, never with an exponent: 1e21
  // becomes a 1 and 21 zeros. The longest results, for the largest and the smallest doubles, stay
  // under 330 characters, so the buffer is large enough.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// The text a stored value is compared by.
std::string text_form(const cells::CellValue& v) {
  struct Visit {
    std::string operator()(cells::Empty) const { return {}; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return fixed_number_text(d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(bool b) const { return b ? "TRUE" : "FALSE"; }
    // A date compares by its serial here, such as "45292.5"; its displayed form is handled in
    // unchanged().
    std::string operator()(cells::DateTimeSerial d) const { return fixed_number_text(d.serial); }
    std::string operator()(const cells::IsoDateTimeText& t) const { return t.text; }
    std::string operator()(const cells::IsoDurationText& t) const { return t.text; }
    std::string operator()(cells::ErrorValue e) const { return std::string(cells::error_text(e)); }
  };
  return std::visit(Visit{}, v);
}

// An int64 gives nothing, so a stored integer is compared by its text.
std::optional<double> numeric_value(const cells::CellValue& v) {
  if (const double* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<cells::DateTimeSerial>(&v)) return s->serial;
  return std::nullopt;
}

// Whether the page's text leaves the stored value as it is. Beside the text form, the text
// the page was given for the value counts (a date, a number in exponent form), booleans
// compare in any letter case, and a number equal to the stored one is the same number.
bool unchanged(const cells::CellValue& stored, const std::string& page) {
  if (page == text_form(stored)) return true;
  // An empty cell's text form is "", so any text that gets this far is a change.
  if (std::holds_alternative<cells::Empty>(stored)) return false;
  if (page == page_cell_text(cells::cell_to_json_value(stored))) return true;
  if (const bool* b = std::get_if<bool>(&stored))
    return unicode_upper(page) == (*b ? "TRUE" : "FALSE");
  if (const auto number = numeric_value(stored)) {
    const auto typed = read_number_text(page);
    // "1.50" leaves a stored 1.5 alone, so retyping a number in another form does not rewrite the
    // cell.
    return typed && std::isfinite(*typed) && *typed == *number;
  }
  return false;
}

// Compared with upper-cased text, so entries have to be in capitals.
constexpr std::string_view kErrorTexts[] = {"#DIV/0!", "#NAME?", "#N/A",   "#NUM!",
                                            "#VALUE!", "#REF!",  "#NULL!", "#DATA!"};

// Picks the kind of value to store for a text that changed. Empty text returns the default
// StoredValue; otherwise Text is assumed and the later tests replace it. v.text keeps the typed
// text even when the kind becomes Boolean or Number.
StoredValue typed_value(const std::string& text) {
  StoredValue v;
  if (text.empty()) return v;
  const std::string up = unicode_upper(text);
  v.kind = StoredValue::Kind::Text;
  v.text = text;
  if (up == "NAN") return v;
  if (up == "TRUE" || up == "FALSE") {
    v.kind = StoredValue::Kind::Boolean;
    v.boolean = up == "TRUE";
    return v;
  }
  for (const std::string_view e : kErrorTexts) {
    if (up == e) {
      v.kind = StoredValue::Kind::Error;
      // Stores the listed spelling, so a typed "#n/a" becomes "#N/A".
      v.text = std::string(e);
      return v;
    }
  }
  // A value a cell cannot hold as a number (inf, 1e400) keeps its text.
  if (const auto number = read_number_text(text); number && std::isfinite(*number)) {
    v.kind = StoredValue::Kind::Number;
    v.number = *number;
  }
  return v;
}

// Reads the style keys that a re-save applies. A key that is missing or not a string counts as
// absent, and the other keys are still read.
StyleRequest style_request(const nlohmann::json& style) {
  StyleRequest r;
  const auto text = [&](const char* key) -> const std::string* {
    const auto it = style.find(key);
    // Points into the JSON object instead of copying, so it is valid only while style is.
    return it != style.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  if (const std::string* bg = text("backgroundColor"); bg != nullptr && *bg != "transparent")
    r.fill = parse_hex_color(*bg);
  if (const std::string* c = text("color")) r.font_color = parse_hex_color(*c);
  const std::string* weight = text("fontWeight");
  // Only the exact word counts: "700" or "Bold" does not make the cell bold.
  r.bold = weight != nullptr && *weight == "bold";
  const std::string* style_text = text("fontStyle");
  r.italic = style_text != nullptr && *style_text == "italic";
  if (const std::string* align = text("textAlign")) {
    // Any other text, such as "justify", gives left; only a missing key leaves the alignment
    // unset.
    r.horizontal = *align == "right" ? "right" : *align == "center" ? "center" : "left";
  }
  return r;
}

// ---- The package ----------------------------------------------------------------------

std::string zip_error_text(int code) {
  // A failed zip_open returns a code and no archive to ask, so the message comes from a temporary
  // error object. It is copied before zip_error_fini, which may free it.
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Ignores case, as package part names do. The index it returns identifies the part from then on:
// in Plan::sheets, in the replaced parts and in the dropped ones.
std::optional<zip_uint64_t> locate(zip_t* zip, const std::string& name) {
  const zip_int64_t i = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE);
  if (i < 0) return std::nullopt;
  return static_cast<zip_uint64_t>(i);
}

// Inflates an entry chunk by chunk: grow by a chunk, read, trim to what came. The cap is held
// against bytes actually read, not against the size the archive declares.
std::optional<std::string> read_entry(zip_t* zip, zip_uint64_t index, std::size_t cap) {
  zip_file_t* f = zip_fopen_index(zip, index, 0);
  if (f == nullptr) return std::nullopt;
  std::string out;
  for (;;) {
    const std::size_t at = out.size();
    out.resize(at + xs::kChunkBytes);
    const zip_int64_t got = zip_fread(f, out.data() + at, xs::kChunkBytes);
    // The new chunk is already part of out.size(), so this stops once the bytes before it exceed
    // cap. The exact test follows the loop.
    if (got < 0 || out.size() > cap + xs::kChunkBytes) {
      zip_fclose(f);
      return std::nullopt;
    }
    out.resize(at + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  zip_fclose(f);
  if (out.size() > cap) return std::nullopt;
  return out;
}

// Every entry readable as it is: no encryption, and no name twice (names compare without
// case, as the package's parts do).
bool package_is_plain(zip_t* zip) {
  const zip_int64_t n = zip_get_num_entries(zip, 0);
  if (n < 0) return false;
  std::set<std::string> names;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(n); ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip, i, 0, &st) != 0) return false;
    // A field of st means something only when its valid bit is set. No encryption bit is taken as
    // no encryption, while a missing name refuses the package.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE)
      return false;
    // locate() ignores case, so with both "A.xml" and "a.xml" present an edit could go to the
    // wrong one.
    if ((st.valid & ZIP_STAT_NAME) == 0 || !names.insert(cells::ascii_lower(st.name)).second)
      return false;
  }
  return true;
}

// A package part held as XML. Code that edits doc has to set dirty as well, or run_resave leaves
// the part as it was.
struct Part {
  std::optional<zip_uint64_t> index;
  std::string name;
  pugi::xml_document doc;
  bool dirty = false;
};

bool load_xml_part(zip_t* zip, const std::string& name, Part& part) {
  part.name = name;
  part.index = locate(zip, name);
  if (!part.index) return false;
  const auto bytes = read_entry(zip, *part.index, kPartCap);
  return bytes && parse_part(*bytes, part.doc);
}

// One page sheet matched to its worksheet.
struct PageSheet {
  const MultiSheetData* sheet = nullptr;
  std::size_t page_rows = 0;
  // Borrowed from Plan::sheets. Two page sheets that name the same worksheet share it.
  SheetXml* xml = nullptr;
  // The used range. Row and column positions on the page count from its first cell, not from A1.
  xs::Range range;
  std::unordered_map<std::uint64_t, cells::CellValue> values;  // (row in window, column) -> value
  std::vector<KeptRow> kept;
  std::uint64_t kept_past_window = 0;  // the workbook holds them already: counted, not read
};

struct Plan {
  ZipHandle zip;
  std::map<zip_uint64_t, std::unique_ptr<SheetXml>> sheets;  // by entry
  std::vector<PageSheet> pages;
  StyleTable styles;
  std::optional<zip_uint64_t> styles_index;
  std::string styles_part;
  Part workbook, rels, types;
};

// Unique only for col below kMaxCols, since (row, kMaxCols) would equal (row + 1, 0). edit_sheet
// skips such a column before it looks up a value.
std::uint64_t value_key(std::uint64_t row, std::uint64_t col) { return row * kMaxCols + col; }

// The page sends an empty sheet as its names row with no cells ([[]]), so rows that hold
// nothing stand for a sheet without a used range.
bool page_matches_window(const MultiSheetData& sheet, std::size_t page_rows,
                         const xs::Range& range) {
  if (range.empty) {
    for (std::size_t i = 0; i < page_rows; ++i) {
      for (const std::string& cell : sheet.rows[i]) {
        if (!cell.empty()) return false;
      }
    }
    return true;
  }
  // The page has to have the same shape as the used range, cut off at the preview window. Cells
  // are matched by position alone, so a missing row or column would send the edits after it to the
  // wrong cells.
  if (page_rows != std::min<std::uint64_t>(range.rows(), kPreviewWindow)) return false;
  for (std::size_t i = 0; i < page_rows; ++i) {
    if (sheet.rows[i].size() != range.cols()) return false;
  }
  return true;
}

// Everything the re-save needs, read and checked before anything is written; nothing when
// the export has to be written as a new workbook.
std::unique_ptr<Plan> plan_resave(const SheetsContext& ctx) {
  const SheetsExportRequest& request = ctx.request;
  if (!request.sourcePath || !cells::ascii_lower(*request.sourcePath).ends_with(".xlsx"))
    return nullptr;
  const std::filesystem::path source = path_from_utf8(*request.sourcePath);

  auto plan = std::make_unique<Plan>();
  int code = 0;
  // The file is read by two routes: libzip gives raw entries to copy and edit, while ZipPackage
  // and Workbook below give the map of parts and the cell values.
  plan->zip.reset(zip_open(source.c_str(), ZIP_RDONLY, &code));
  if (!plan->zip || !package_is_plain(plan->zip.get())) return nullptr;
  zip_t* zip = plan->zip.get();

  auto package = xs::ZipPackage::open(source);
  if (!package) return nullptr;
  auto map = xs::read_package_map(*package);
  if (!map) return nullptr;
  auto book = xs::Workbook::open(source);
  // One index serves both sheet_names() and map->sheets below, so their counts have to agree.
  if (!book || book->sheet_names().size() != map->sheets.size()) return nullptr;

  // These three parts are loaded even if no edit needs them in the end: recalculation and a new
  // styles part change them, and by then it would be too late to fall back.
  if (!load_xml_part(zip, map->workbook_part, plan->workbook)) return nullptr;
  if (!load_xml_part(zip, rels_part_of(map->workbook_part), plan->rels)) return nullptr;
  if (!load_xml_part(zip, "[Content_Types].xml", plan->types)) return nullptr;

  plan->styles_part = map->styles_part;
  if (!map->styles_part.empty()) plan->styles_index = locate(zip, map->styles_part);
  if (plan->styles_index) {
    const auto bytes = read_entry(zip, *plan->styles_index, kPartCap);
    if (!bytes || !plan->styles.load(*bytes, true)) return nullptr;
  } else {
    // The new part goes beside the workbook part: for "xl/workbook.xml" it is "xl/styles.xml". If
    // an entry already has that name, the re-save is given up, because adding the part would make
    // the name appear twice.
    plan->styles_part = folder_of(map->workbook_part) + "styles.xml";
    if (locate(zip, plan->styles_part) || !plan->styles.load({}, false)) return nullptr;
  }

  for (const SheetRows& rows : ctx.sheets) {
    const MultiSheetData& sheet = *rows.sheet;
    const auto& names = book->sheet_names();
    const auto found = std::find(names.begin(), names.end(), sheet.name);
    if (found == names.end()) continue;  // not in the workbook: written nowhere
    const auto index = static_cast<std::size_t>(found - names.begin());
    const xs::SheetEntry& entry = map->sheets[index];
    // A skipped sheet leaves its entry as the source has it, whereas returning null gives up the
    // re-save for the whole workbook.
    if (entry.kind != xs::SheetKind::Worksheet || entry.part.empty()) continue;
    const auto part = locate(zip, entry.part);
    if (!part) continue;

    auto range = book->used_range(index);
    if (!range) return nullptr;
    if (!page_matches_window(sheet, rows.page_rows, *range)) return nullptr;
    if (!columns_as_in_source(sheet, range->cols())) return nullptr;

    PageSheet page;
    page.sheet = &sheet;
    page.page_rows = rows.page_rows;
    page.range = *range;
    page.kept = filter_sheet_rows(sheet.rows, request.options, request.columnsToInclude);
    page.kept_past_window = rows.kept_rows - rows.kept_page_rows;
    std::uint64_t at = 0;
    const auto sink = [&](std::span<const cells::CellValue> values,
                          std::span<const std::uint32_t>) -> Status {
      for (std::size_t k = 0; k < values.size(); ++k) {
        // Empty cells are not stored, so a failed lookup in edit_sheet means empty and sparse
        // sheets take little memory.
        if (!std::holds_alternative<cells::Empty>(values[k]))
          page.values.emplace(value_key(at, k), values[k]);
      }
      ++at;
      return {};
    };
    // An empty range has nothing to read, so values stays empty and any text on the page is a
    // change.
    if (!range->empty && !book->read_rows(index, *range, page.page_rows, sink)) return nullptr;

    // One SheetXml per entry: a second page sheet with the same worksheet finds it already loaded,
    // so both sets of edits end up in one tree.
    auto& xml = plan->sheets[*part];
    if (!xml) {
      const auto bytes = read_entry(zip, *part, kSheetCap);
      if (!bytes) return nullptr;
      xml = std::make_unique<SheetXml>();
      if (!xml->load(*bytes)) return nullptr;
    }
    // The SheetXml is held through a unique_ptr, so this pointer stays valid when the map grows or
    // the plan changes hands.
    page.xml = xml.get();
    plan->pages.push_back(std::move(page));
  }
  return plan;
}

// ---- Editing --------------------------------------------------------------------------

// Returns whether any value changed.
bool edit_sheet(PageSheet& page, const SheetsExportRequest& request, StyleTable& styles,
                SheetProgress& progress) {
  const MultiSheetData& sheet = *page.sheet;
  // With no used range, page positions count from A1.
  const std::uint32_t first_row = page.range.empty ? 0 : page.range.first_row;
  const std::uint32_t first_col = page.range.empty ? 0 : page.range.first_col;
  const std::vector<std::uint64_t>& columns = request.columnsToInclude;

  // Columns left out of the export are hidden, not removed, so references to them still hold. With
  // a range starting at column 2, four cells in the first page row and columns 0 and 2 listed,
  // positions 1 and 3 are hidden, which are sheet columns 3 and 5.
  if (!columns.empty() && !sheet.rows.empty()) {
    const std::set<std::uint64_t> listed(columns.begin(), columns.end());
    for (std::uint64_t p = 0; p < sheet.rows[0].size(); ++p) {
      if (!listed.contains(p) && first_col + p < kMaxCols)
        page.xml->hide_column(static_cast<std::uint32_t>(first_col + p));
    }
  }

  // Kept cell k is the k-th listed column the row has (select_row_cells skips the others).
  std::vector<std::uint64_t> positions;
  // Columns 0, 5 and 2 listed for a range four wide give positions 0 and 2, so kept cell 1 belongs
  // to column 2.
  for (const std::uint64_t c : columns) {
    if (c < page.range.cols()) positions.push_back(c);
  }

  bool changed_any = false;
  for (const KeptRow& row : page.kept) {
    progress.row();
    for (std::size_t k = 0; k < row.cells.size(); ++k) {
      // kMaxCols stands for no column; the range test below then skips the cell.
      const std::uint64_t column =
          columns.empty() ? k : (k < positions.size() ? positions[k] : kMaxCols);
      const std::uint64_t r = first_row + row.index;
      const std::uint64_t c = first_col + column;
      if (r >= kMaxRows || c >= kMaxCols) continue;
      const CellRef at{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};

      const nlohmann::json* style = nullptr;
      // Looked up by the row's index on the page, so filtered rows do not shift the styles of
      // those after them.
      if (sheet.cellStyles && row.index < sheet.cellStyles->size()) {
        const auto& style_row = (*sheet.cellStyles)[row.index];
        if (column < style_row.size() && style_row[column].is_object()) style = &style_row[column];
      }
      const std::string text(row.cells[k]);
      const auto stored = page.values.find(value_key(row.index, column));
      // A named constant lets the conditional below yield a reference; a temporary would make it
      // copy the stored value.
      static const cells::CellValue kEmpty = cells::Empty{};
      const bool changed = !unchanged(stored == page.values.end() ? kEmpty : stored->second, text);
      // A cell with no new value and no style is not touched, so its XML, including any formula,
      // stays as it is.
      if (!changed && style == nullptr) continue;

      // A cell that would be empty with the default format is as good as no cell.
      pugi::xml_node cell = page.xml->cell(at, changed);
      if (changed) {
        page.xml->store(at, cell, typed_value(text));
        changed_any = true;
      }
      if (style != nullptr) {
        // Stays 0, the default format, when there is no cell or no s attribute: a null pugixml
        // node gives an empty string, and from_chars then leaves base alone.
        std::uint32_t base = 0;
        const std::string_view s(cell.attribute("s").value());
        std::from_chars(s.data(), s.data() + s.size(), base);
        const std::uint32_t xf = styles.apply(base, style_request(*style));
        // A missing cell is created only when the style really leads to another format, so a style
        // without effect adds nothing to the sheet.
        if (xf != base) {
          if (!cell) cell = page.xml->cell(at, true);
          page.xml->set_style(cell, xf);
        }
      }
    }
  }
  // These rows need no edit, but they still count as progress.
  for (std::uint64_t n = 0; n < page.kept_past_window; ++n) progress.row();
  return changed_any;
}

// Compares the last path segment of a relationship type, so it holds whichever namespace the file
// uses. The length test ensures there is a character before the tail to compare with '/'.
bool type_ends_with(const char* type, std::string_view tail) {
  const std::string_view t(type);
  return t.size() > tail.size() && t.ends_with(tail) && t[t.size() - tail.size() - 1] == '/';
}

// Drops the calculation chain (its cached order may no longer hold) and asks for a full
// recalculation on load; returns the entry to leave out.
std::optional<zip_uint64_t> mark_for_recalculation(Plan& plan) {
  pugi::xml_node workbook = plan.workbook.doc.document_element();
  pugi::xml_node calc = child_local(workbook, "calcPr");
  if (!calc) {
    static constexpr std::string_view kAfter[] = {
        "oleSize",       "customWorkbookViews", "pivotCaches",       "smartTagPr", "smartTagTypes",
        "webPublishing", "fileRecoveryPr",      "webPublishObjects", "extLst"};
    // The children of the workbook element have a fixed order. The list names, in that order,
    // those that come after calcPr, so the first one found marks the place; with none, the end is
    // right.
    pugi::xml_node before;
    for (const std::string_view name : kAfter) {
      if ((before = child_local(workbook, name))) break;
    }
    // Uses the root's own prefix, so a file with "x:workbook" gets "x:calcPr" in the same
    // namespace.
    const std::string name = prefix_of(workbook) + "calcPr";
    calc = before ? workbook.insert_child_before(name.c_str(), before)
                  : workbook.append_child(name.c_str());
  }
  if (!calc.attribute("fullCalcOnLoad")) calc.append_attribute("fullCalcOnLoad");
  calc.attribute("fullCalcOnLoad").set_value("1");
  plan.workbook.dirty = true;

  std::optional<zip_uint64_t> dropped;
  pugi::xml_node rels = plan.rels.doc.document_element();
  for (pugi::xml_node r = rels.first_child(); r;) {
    const pugi::xml_node next = r.next_sibling();
    if (r.type() == pugi::node_element &&
        type_ends_with(r.attribute("Type").value(), "calcChain")) {
      const std::string part =
          xs::resolve_target(plan.workbook.name, r.attribute("Target").value());
      rels.remove_child(r);
      plan.rels.dirty = true;
      if (part.empty()) continue;
      if (const auto index = locate(plan.zip.get(), part)) dropped = index;
      pugi::xml_node types = plan.types.doc.document_element();
      for (pugi::xml_node o = types.first_child(); o;) {
        const pugi::xml_node after = o.next_sibling();
        // Content types name parts from the root, so "xl/calcChain.xml" is listed as
        // "/xl/calcChain.xml". Leaving the override in place would declare a part that is no
        // longer in the package.
        if (cells::ascii_iequals(o.attribute("PartName").value(), cells::ascii_lower("/" + part))) {
          types.remove_child(o);
          plan.types.dirty = true;
        }
        o = after;
      }
    }
    r = next;
  }
  return dropped;
}

// Registers a styles part made here with the workbook and the content types.
void add_styles_part(Plan& plan) {
  pugi::xml_node rels = plan.rels.doc.document_element();
  std::set<std::string> ids;
  for (pugi::xml_node r : rels.children()) ids.insert(r.attribute("Id").value());
  std::string id;
  // Takes the first free number: with rId1 and rId2 in use, the new id is rId3.
  for (int n = 1; id.empty() || ids.contains(id); ++n) id = "rId" + std::to_string(n);
  pugi::xml_node rel = rels.append_child((prefix_of(rels) + "Relationship").c_str());
  rel.append_attribute("Id").set_value(id.c_str());
  rel.append_attribute("Type").set_value(std::string(kStylesType).c_str());
  const std::string folder = folder_of(plan.workbook.name);
  // The target is relative to the workbook's folder, so "xl/styles.xml" is written as
  // "styles.xml"; the PartName below is the full path from the root.
  rel.append_attribute("Target").set_value(plan.styles_part.substr(folder.size()).c_str());
  plan.rels.dirty = true;
  pugi::xml_node types = plan.types.doc.document_element();
  pugi::xml_node o = types.append_child((prefix_of(types) + "Override").c_str());
  o.append_attribute("PartName").set_value(("/" + plan.styles_part).c_str());
  o.append_attribute("ContentType").set_value(std::string(kStylesContentType).c_str());
  plan.types.dirty = true;
}

// Builds the output in the entry order of the source, with a new styles part last. libzip only
// notes the sources here and reads them in zip_close, so replaced, added_styles and the source
// archive all have to stay alive until then.
Status save(Plan& plan, const std::string& destination,
            std::map<zip_uint64_t, std::string>& replaced, const std::set<zip_uint64_t>& dropped,
            std::optional<std::string> added_styles) {
  int code = 0;
  zip_t* out = zip_open(path_from_utf8(destination).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (out == nullptr) return fail(modified_excel_error_text(zip_error_text(code)));
  zip_t* src = plan.zip.get();
  // The message is copied before zip_discard frees the archive that owns it. It serves a failed
  // zip_close as well, which leaves the archive open.
  const auto failed = [&]() {
    std::string text = modified_excel_error_text(zip_strerror(out));
    zip_discard(out);
    return fail(std::move(text));
  };
  const auto n = static_cast<zip_uint64_t>(zip_get_num_entries(src, 0));
  for (zip_uint64_t i = 0; i < n; ++i) {
    if (dropped.contains(i)) continue;
    const char* name = zip_get_name(src, i, ZIP_FL_ENC_RAW);
    if (name == nullptr) return failed();
    zip_source_t* source = nullptr;
    if (const auto it = replaced.find(i); it != replaced.end()) {
      // The final 0 means libzip neither copies nor frees the buffer; the string in replaced
      // remains the owner.
      source = zip_source_buffer(out, it->second.data(), it->second.size(), 0);
    } else {
      // Passes the compressed bytes through without inflating them, so an unedited part keeps its
      // exact content at little cost. The 0 and -1 select the whole entry.
      source = zip_source_zip(out, src, i, ZIP_FL_COMPRESSED, 0, -1);
    }
    if (source == nullptr) return failed();
    if (zip_file_add(out, name, source, ZIP_FL_ENC_GUESS) < 0) {
      // zip_file_add takes over the source only when it succeeds, so on failure it has to be freed
      // here.
      zip_source_free(source);
      return failed();
    }
  }
  if (added_styles) {
    zip_source_t* source = zip_source_buffer(out, added_styles->data(), added_styles->size(), 0);
    if (source == nullptr) return failed();
    if (zip_file_add(out, plan.styles_part.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      return failed();
    }
  }
  // The real reading and writing happens here, so errors such as a full disk show up now and not
  // at the calls above.
  if (zip_close(out) != 0) return failed();
  return {};
}

Status run_resave(SheetsContext& ctx, Plan& plan) {
  bool changed = false;
  // All sheets are edited before any bytes are taken, because they share one style table that
  // grows as formats are added.
  for (PageSheet& page : plan.pages)
    changed |= edit_sheet(page, ctx.request, plan.styles, ctx.progress);

  std::map<zip_uint64_t, std::string> replaced;
  for (auto& [index, xml] : plan.sheets) {
    // finish() comes before dirty() and bytes(), so that both see the completed sheet.
    xml->finish();
    if (xml->dirty()) replaced.emplace(index, xml->bytes());
  }
  std::set<zip_uint64_t> dropped;
  // Only changed values call for recalculation; an edit of styles alone leaves the calculation
  // chain in place.
  if (changed) {
    if (const auto chain = mark_for_recalculation(plan)) dropped.insert(*chain);
  }
  std::optional<std::string> added_styles;
  if (plan.styles.dirty()) {
    if (plan.styles_index) {
      replaced.emplace(*plan.styles_index, plan.styles.bytes());
    } else {
      added_styles = plan.styles.bytes();
      add_styles_part(plan);
    }
  }
  // Comes after the steps that mark these parts, or their edits would be lost. The index is set,
  // because plan_resave returns no plan unless all three parts were loaded.
  for (Part* part : {&plan.workbook, &plan.rels, &plan.types}) {
    if (part->dirty) replaced.emplace(*part->index, serialize(part->doc));
  }
  if (auto st =
          save(plan, std::string(ctx.output_path), replaced, dropped, std::move(added_styles));
      !st)
    return st;
  // Set only once the save has succeeded; a failure or the fallback to a new workbook leaves it as
  // it was.
  ctx.skip_closing_event = true;
  return {};
}

}  // namespace

std::string modified_excel_error_text(std::string_view error) {
  return "Failed to save modified Excel: " + std::string(error);
}

// The choice is final once a plan exists: an error in run_resave is returned and does not lead to
// a new workbook.
Status write_xlsx_resave_or_new(SheetsContext& ctx) {
  const std::unique_ptr<Plan> plan = plan_resave(ctx);
  if (!plan) return write_xlsx_sheets(ctx);
  return run_resave(ctx, *plan);
}

}  // namespace ll::exports
