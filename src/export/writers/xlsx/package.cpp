/*
 * Assembles an XLSX workbook as a ZIP package of XML parts. Creating the package opens the ZIP
 * file and a spool beside it and writes the parts that depend only on the number of sheets. The
 * sheets then follow one at a time, each begun and finished before the next, in the order of the
 * names given at the start. Saving adds blank sheets for names not yet used, then the parts that
 * list sheets, styles and shared texts, and finally closes the file and checks it. Sheet numbers
 * tie the parts together, so the helpers must all count from 1 in the same order.
 */
#include "export/writers/xlsx/package.hpp"

#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "cells/text.hpp"
#include "export/output.hpp"
#include "export/writers/xlsx/package_check.hpp"
#include "export/writers/xlsx/sheet_part.hpp"

namespace ll::exports {
namespace {

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Used both as the stem of the relationship types and as the namespace of the r:id attributes in
// workbook_xml.
constexpr std::string_view kDocRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// This is written before any sheet exists, so it promises parts that must follow: save fills up
// missing sheets, and adds the shared strings part under the same flag as here.
std::string content_types(std::size_t sheets, bool shared_strings) {
  std::string x(kDeclaration);
  x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/docProps/app.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
       "<Override PartName=\"/docProps/core.xml\" "
       "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/"
       ">";
  if (shared_strings) {
    x += "<Override PartName=\"/xl/sharedStrings.xml\" "
         "ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
  }
  for (std::size_t i = 1; i <= sheets; ++i) {
    x += fmt::format(
        "<Override PartName=\"/xl/worksheets/sheet{}.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/"
        ">",
        i);
  }
  return x + "</Types>";
}

// Relationship ids count within their own .rels part, so rId1 here does not clash with rId1 in
// workbook_rels. The targets are relative to the package root.
std::string package_rels() {
  return fmt::format(
      "{}<Relationships xmlns=\"{}\">"
      "<Relationship Id=\"rId1\" Type=\"{}/officeDocument\" Target=\"xl/workbook.xml\"/>"
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
      "core-properties\" Target=\"docProps/core.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"{}/extended-properties\" Target=\"docProps/app.xml\"/>"
      "</Relationships>",
      kDeclaration, kRelsNs, kDocRel, kDocRel);
}

std::string app_properties() {
  return std::string(kDeclaration) +
         "<Properties "
         "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
         "<Application>Ledgerloom</Application></Properties>";
}

std::string core_properties() {
  const std::time_t now = std::time(nullptr);
  // The stamp ends in "Z", so it has to be UTC, not local time. With a four-digit year it takes 20
  // characters and the terminator, well within the buffer.
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return fmt::format(
      "{}<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
      "<dcterms:created xsi:type=\"dcterms:W3CDTF\">{}</dcterms:created>"
      "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">{}</dcterms:modified></cp:coreProperties>",
      kDeclaration, stamp, stamp);
}

std::string workbook_xml(const std::vector<std::string>& names) {
  std::string x(kDeclaration);
  x += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"";
  x += kDocRel;
  x += "\"><bookViews><workbookView xWindow=\"240\" yWindow=\"15\" windowWidth=\"16095\" "
       "windowHeight=\"9660\"/>"
       "</bookViews><sheets>";
  for (std::size_t i = 0; i < names.size(); ++i) {
    x += "<sheet name=\"";
    // A quote or ampersand in a sheet name would otherwise end the attribute or break the XML.
    cells::append_markup_escaped(x, names[i], cells::Markup::XmlAttribute);
    // The r:id must match the id that workbook_rels gives the same sheet: names[0] is rId1, which
    // leads to sheet1.xml.
    x += fmt::format("\" sheetId=\"{}\" r:id=\"rId{}\"/>", i + 1, i + 1);
  }
  // fullCalcOnLoad asks the spreadsheet program to recalculate all formulas when it opens the
  // file.
  return x + "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
}

std::string workbook_rels(std::size_t sheets, bool shared_strings) {
  std::string x = fmt::format("{}<Relationships xmlns=\"{}\">", kDeclaration, kRelsNs);
  for (std::size_t i = 1; i <= sheets; ++i) {
    x += fmt::format(
        "<Relationship Id=\"rId{}\" Type=\"{}/worksheet\" Target=\"worksheets/sheet{}.xml\"/>", i,
        kDocRel, i);
  }
  // The ids after the sheets' go to the styles and the shared strings. With three sheets these are
  // rId4 and rId5, which keeps them clear of the ids that workbook_xml refers to.
  x += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}/styles\" Target=\"styles.xml\"/>",
                   sheets + 1, kDocRel);
  if (shared_strings) {
    x += fmt::format(
        "<Relationship Id=\"rId{}\" Type=\"{}/sharedStrings\" Target=\"sharedStrings.xml\"/>",
        sheets + 2, kDocRel);
  }
  return x + "</Relationships>";
}

}  // namespace

std::expected<std::unique_ptr<WorkbookPackage>, std::string> WorkbookPackage::create(
    std::string_view path, std::vector<std::string> sheet_names, bool shared_strings) {
  const std::filesystem::path file = path_from_utf8(path);
  auto zip = ZipWriter::create(file);
  if (!zip) return std::unexpected(std::move(zip.error()));
  std::filesystem::path folder = file.parent_path();
  // A bare file name has an empty parent path; the spool then goes into the current folder, where
  // the workbook is too.
  if (folder.empty()) folder = ".";
  auto spool = Spool::create(folder);
  if (!spool) return std::unexpected(std::move(spool.error()));
  std::unique_ptr<WorkbookPackage> pkg(new WorkbookPackage(
      std::string(path), std::move(sheet_names), std::move(*zip), std::move(*spool)));
  pkg->shared_strings_ = shared_strings;
  // The count comes from names_ because sheet_names has already been moved from. Each later part
  // is added only while st is good, so the first error is the one returned.
  Status st =
      pkg->zip_.add_part("[Content_Types].xml", content_types(pkg->names_.size(), shared_strings));
  if (st) st = pkg->zip_.add_part("_rels/.rels", package_rels());
  if (st) st = pkg->zip_.add_part("docProps/app.xml", app_properties());
  if (st) st = pkg->zip_.add_part("docProps/core.xml", core_properties());
  if (!st) return std::unexpected(std::move(st.error()));
  return pkg;
}

// The ZIP file and the spool arrive already open, so the constructor has no failure of theirs to
// report. On a single core default_workers gives 0 and the deflater compresses on the calling
// thread.
WorkbookPackage::WorkbookPackage(std::string path, std::vector<std::string> names, ZipWriter zip,
                                 Spool spool)
    : path_(std::move(path)),
      names_(std::move(names)),
      zip_(std::move(zip)),
      spool_(std::move(spool)),
      deflater_(ChunkDeflater::default_workers()) {}

// The reference is good until finish_sheet, which destroys the part, or until another begin_sheet,
// which replaces it.
SheetPart& WorkbookPackage::begin_sheet(bool measure_widths) {
  return sheet_.emplace(deflater_, spool_, measure_widths);
}

// Needs a sheet begun before it. The counter goes up first, so the n-th sheet finished becomes
// sheet<n>.xml and carries the n-th name; the last flag is true for the first sheet alone.
Status WorkbookPackage::finish_sheet(bool freeze_top_row, bool fit_widths) {
  const std::string name = fmt::format("xl/worksheets/sheet{}.xml", ++sheets_done_);
  Status st = sheet_->finish(zip_, name, {freeze_top_row, fit_widths, sheets_done_ == 1});
  // The part is dropped after a failure too, and its number stays used.
  sheet_.reset();
  return st;
}

// Returns the text's position in the shared list, adding it at the end when new: "a", "b", "a"
// give 0, 1, 0. The list points at the keys inside shared_index_, so that map must not move its
// keys as it grows, and entries must stay in it until the strings are written.
std::uint32_t WorkbookPackage::share(std::string_view text) {
  const auto [it, inserted] =
      shared_index_.try_emplace(std::string(text), static_cast<std::uint32_t>(shared_.size()));
  if (inserted) shared_.push_back(&it->first);
  return it->second;
}

std::string WorkbookPackage::shared_strings_xml() const {
  std::string x(kDeclaration);
  x += fmt::format(
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"{}\" "
      "uniqueCount=\"{}\">",
      shared_.size(), shared_.size());
  std::string scratch;
  // A reader finds a text by its position here, so the order must be the one in which share handed
  // out the indexes.
  for (const std::string* text : shared_) {
    x += "<si>";
    (void)append_text_element(x, *text, scratch);
    x += "</si>";
  }
  return x + "</sst>";
}

Status WorkbookPackage::save() {
  // Content types already name a part for each sheet, so unused names get blank sheets. With three
  // names and two sheets finished, one more is written.
  while (sheets_done_ < names_.size()) {
    (void)begin_sheet(false);
    if (auto st = finish_sheet(false, false); !st) return st;
  }
  Status st = zip_.add_part("xl/workbook.xml", workbook_xml(names_));
  if (st)
    st = zip_.add_part("xl/_rels/workbook.xml.rels", workbook_rels(names_.size(), shared_strings_));
  if (st) st = zip_.add_part("xl/styles.xml", styles_.styles_xml());
  // The shared strings are written after the last sheet, since a text shared later than this would
  // have an index but no entry.
  if (st && shared_strings_) st = zip_.add_part("xl/sharedStrings.xml", shared_strings_xml());
  // Closing comes before the check, which opens the finished file again by its path.
  if (st) st = zip_.close();
  if (!st) return st;
  // A package that closed without error can still fail here, and the caller then gets the reason
  // found by the check.
  if (auto checked = check_package(path_from_utf8(path_)); !checked) {
    return fail("Failed to save the workbook: " + checked.error() + " (the disk may be full)");
  }
  return {};
}

}  // namespace ll::exports
