/*
 * Turns a format name into the pair of functions that write that format, one for the batch
 * pipeline and one for whole sheets. A caller lowers the name, looks it up among the identifiers
 * to get a Format, and uses that value as an index into the writer table. An unknown name yields
 * Format::None, which has no table row and must be handled before the last step.
 */
#include <array>
#include <cassert>

#include "export/writer.hpp"
#include "export/writers/columnar/columnar.hpp"
#include "export/writers/dbf.hpp"
#include "export/writers/delimited_json.hpp"
#include "export/writers/markdown_sql.hpp"
#include "export/writers/ods.hpp"
#include "export/writers/pdf/pdf.hpp"
#include "export/writers/rtf_vcard.hpp"
#include "export/writers/xlsx/xlsx_new.hpp"
#include "export/writers/xlsx/xlsx_resave.hpp"
#include "export/writers/xml_html.hpp"
#include "sources/sources.hpp"

namespace ll::exports {
namespace {

// One row per format, in Format order.
constexpr std::array<WriterEntry, 16> kWriters = {{
    {Format::Csv, &make_delimited_batch_writer, &write_delimited_sheets},
    {Format::Tsv, &make_delimited_batch_writer, &write_delimited_sheets},
    {Format::Txt, &make_delimited_batch_writer, &write_delimited_sheets},
    {Format::Json, &make_json_batch_writer, &write_json_sheets},
    {Format::Xml, &make_xml_batch_writer, &write_xml_sheets},
    {Format::Html, &make_html_batch_writer, &write_html_sheets},
    {Format::Markdown, &make_markdown_batch_writer, &write_markdown_sheets},
    {Format::Sql, &make_sql_batch_writer, &write_sql_sheets},
    {Format::Rtf, &make_rtf_batch_writer, &write_rtf_sheets},
    {Format::VCard, &make_vcard_batch_writer, &write_vcard_sheets},
    {Format::Xlsx, &make_xlsx_batch_writer, &write_xlsx_resave_or_new},
    {Format::Ods, &make_ods_batch_writer, &write_ods_sheets},
    {Format::Dbf, &make_dbf_batch_writer, &write_dbf_sheets},
    {Format::Parquet, &make_parquet_batch_writer, &write_parquet_sheets},
    {Format::Arrow, &make_arrow_batch_writer, &write_arrow_sheets},
    {Format::Pdf, &make_pdf_batch_writer, &write_pdf_sheets},
}};

struct Alias {
  std::string_view id;
  Format format;
};
// Several names may lead to one format: "xls" is written as Xlsx, "feather" as Arrow and "vcf" as
// VCard. Names are compared exactly, so they must be listed in lower case.
constexpr Alias kIdentifiers[] = {
    {"csv", Format::Csv},     {"tsv", Format::Tsv},           {"txt", Format::Txt},
    {"json", Format::Json},   {"xml", Format::Xml},           {"html", Format::Html},
    {"md", Format::Markdown}, {"markdown", Format::Markdown}, {"sql", Format::Sql},
    {"rtf", Format::Rtf},     {"vcard", Format::VCard},       {"vcf", Format::VCard},
    {"xlsx", Format::Xlsx},   {"xls", Format::Xlsx},          {"ods", Format::Ods},
    {"dbf", Format::Dbf},     {"parquet", Format::Parquet},   {"feather", Format::Arrow},
    {"arrow", Format::Arrow}, {"pdf", Format::Pdf},
};

}  // namespace

std::string lower_format_identifier(std::string_view format) {
  return sources::unicode_lower(format);
}

// Expects the result of lower_format_identifier; "CSV" passed as it is would match nothing and
// give Format::None.
Format format_from_identifier(std::string_view lowered) {
  for (const Alias& a : kIdentifiers) {
    if (a.id == lowered) return a.format;
  }
  return Format::None;
}

// The enum's value is the index, which is why kWriters has to follow the Format order. The second
// assert catches a row out of place, but both vanish in builds with NDEBUG, so the caller must
// rule out Format::None itself, as run_sheets_frame does.
const WriterEntry& writer_entry(Format format) {
  assert(format != Format::None);
  const WriterEntry& e = kWriters[static_cast<std::size_t>(format)];
  assert(e.format == format);
  return e;
}

}  // namespace ll::exports
