/*
 * Streams rows into an OpenDocument content part and packs it into a zip archive. Document appends
 * XML to a memory buffer, which is moved to a temporary file once a finished row takes it to 64
 * KiB, so an export need not fit in memory. Calls nest as open, begin_table, begin_row, cells,
 * end_row, end_table, and a single save at the end. A table's width is known only after its rows,
 * so begin_table leaves a fixed-size element that save overwrites. The batch writer feeds typed
 * cells into one table; the sheets function feeds text that it first tries to read as numbers.
 */
#include "export/writers/ods.hpp"

#include <zip.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "cells/text.hpp"

namespace ll::exports {
namespace ods {
namespace {

// Must stay equal to the media type of the "/" entry in kManifest, as both describe the same
// package.
constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.spreadsheet";

constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">\n"
    " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>\n"
    " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
    "</manifest:manifest>\n";

// Leaves three elements open for kContentTail to close in reverse order. A prefix used in any
// later fragment has to be declared here.
constexpr std::string_view kContentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
    "<office:body><office:spreadsheet>";
constexpr std::string_view kContentTail =
    "</office:spreadsheet></office:body></office:document-content>\n";

// The columns element has a fixed size in the spool so that it can be rewritten in place:
// the element, then blanks (ignorable between elements) up to the width of the longest count.
constexpr std::string_view kColumnsOpen = "<table:table-column table:number-columns-repeated=\"";
constexpr std::string_view kColumnsClose = "\"/>";
// 20 is the digit count of the largest 64-bit value, 18446744073709551615, so the resize in
// columns_element only ever pads and never cuts.
constexpr std::size_t kColumnsWidth = kColumnsOpen.size() + 20 + kColumnsClose.size();

// A count of 3 is followed by 19 blanks, a count of 12 by 18, which keeps the total length the
// same. Zero becomes 1, since a table without cells still gets one empty cell from end_table.
std::string columns_element(std::size_t columns) {
  std::string out = fmt::format("{}{}{}", kColumnsOpen, columns == 0 ? 1 : columns, kColumnsClose);
  out.resize(kColumnsWidth, ' ');
  return out;
}

constexpr std::size_t kSpoolChunk = 1 << 16;

std::string write_error(std::string_view detail) {
  return fmt::format("Failed to write ODS file: {}", detail);
}

// A cell's lines are paragraphs: the spreadsheet reader we test against drops text:line-break
// inside cells, and paragraphs are what it writes itself.
constexpr std::string_view kLineBreak = "</text:p><text:p>";

// The four characters XML treats as white space. append_xml_text relies on this exact set: its
// switch names three of them and takes the default to be CR.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A part from bytes that live until the archive is closed.
bool add_part(zip_t* zip, const char* name, std::string_view bytes, zip_int32_t method) {
  zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
  if (source == nullptr) return false;
  const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // A source belongs to the archive only after a successful add; until then it has to be freed
    // by hand.
    zip_source_free(source);
    return false;
  }
  return zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), method, 0) == 0;
}

}  // namespace

// Alternates between runs of non-blank bytes, escaped in one call, and single blanks or runs of
// spaces. Blanks are ASCII, so cutting at them never splits a UTF-8 sequence. In a paragraph "a b"
// stays as it is, "a  b" gives a, text:s with a count of 2, b, and " a" starts with a plain
// text:s.
void append_xml_text(std::string& out, std::string_view text, XmlPlace place) {
  const bool para = place == XmlPlace::Paragraph;
  const std::size_t n = text.size();
  bool after_text = false;  // the last thing written in the paragraph was a character
  std::size_t i = 0;
  while (i < n) {
    std::size_t end = i;
    while (end < n && !is_blank(text[end])) ++end;
    if (end > i) {
      // Quotes too, so one escaping serves paragraphs and attributes.
      cells::append_markup_escaped(out, text.substr(i, end - i), cells::Markup::XmlAttribute);
      i = end;
      after_text = true;
      continue;
    }
    switch (text[i]) {
      case ' ': {
        std::size_t run = 1;
        while (i + run < n && text[i + run] == ' ') ++run;
        // A single blank between two characters is the only one a reader keeps as it is.
        if (!para || (run == 1 && after_text && i + 1 < n && !is_blank(text[i + 1]))) {
          out.append(run, ' ');
        } else if (run == 1) {
          out += "<text:s/>";
        } else {
          fmt::format_to(std::back_inserter(out), "<text:s text:c=\"{}\"/>", run);
        }
        // The whole run is consumed here, so this case must skip the shared ++i below.
        i += run;
        after_text = false;
        continue;
      }
      case '\t':
        out += para ? "<text:tab/>" : "&#9;";
        break;
      case '\n':
        out += para ? kLineBreak : "&#10;";
        break;
      default:  // CR
        if (para) {
          out += kLineBreak;
          // Steps over the LF of a CR LF pair, so that the pair opens one paragraph and not two.
          if (i + 1 < n && text[i + 1] == '\n') ++i;
        } else {
          out += "&#13;";
        }
        break;
    }
    after_text = false;
    ++i;
  }
}

// Checks the grammar by hand first, because from_chars takes no leading "+" and would stop quietly
// at trailing text. The sign is cut off here and put back at the end, so "-0" yields negative
// zero. "5." and ".5" pass; ".", "1e" and "--5" do not.
std::optional<double> read_float(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  const double inf = std::numeric_limits<double>::infinity();
  if (cells::ascii_iequals(s, "inf") || cells::ascii_iequals(s, "infinity"))
    return negative ? -inf : inf;
  if (cells::ascii_iequals(s, "nan")) return std::numeric_limits<double>::quiet_NaN();

  std::size_t i = 0;
  const std::size_t int_begin = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  const std::size_t int_end = i;
  std::size_t frac_begin = i, frac_end = i;
  if (i < s.size() && s[i] == '.') {
    frac_begin = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_end = i;
  }
  // At least one digit is required on either side of the point.
  if (int_end == int_begin && frac_end == frac_begin) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    const std::size_t exp_begin = i;
    while (i < s.size() && is_digit(s[i])) {
      // Digits past the cap are still consumed but no longer added, so the exponent stays below
      // 1000000 and cannot overflow.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (i == exp_begin) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;

  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars reports overflow and underflow with the same code and leaves v untouched, so the
  // two are told apart below.
  if (r.ec == std::errc::result_out_of_range) {
    // The decimal magnitude of the first significant digit tells overflow from underflow.
    std::int64_t magnitude = 0;
    bool found = false;
    for (std::size_t k = int_begin; k < int_end && !found; ++k) {
      if (s[k] != '0') {
        magnitude = static_cast<std::int64_t>(int_end - k);
        found = true;
      }
    }
    for (std::size_t k = frac_begin; k < frac_end && !found; ++k) {
      if (s[k] != '0') {
        magnitude = -static_cast<std::int64_t>(k - frac_begin);
        found = true;
      }
    }
    // The number lies between 0.1 and 1 times ten to the power magnitude + exponent. "1e400" has
    // magnitude 1, sum 401, and becomes infinity; "0.001e-400" has magnitude -2, sum -402, and
    // becomes zero.
    v = found && magnitude + exponent > 0 ? inf : 0.0;
  } else if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// spool_ is null once save has handed the file to the archive, so it is not closed twice.
Document::~Document() {
  if (spool_ != nullptr) std::fclose(spool_);
}

Status Document::open() {
  // Unlinked at once where the system allows it, so nothing is left behind on any exit.
  spool_ = std::tmpfile();
  if (spool_ == nullptr) return fail(write_error(system_error_text(errno)));
  // end_row checks the size only after a complete row, so the buffer can pass the threshold; the
  // extra 4096 bytes leave room for that.
  buf_.reserve(kSpoolChunk + 4096);
  buf_ = kContentHead;
  return {};
}

// The first write error is kept and returned by later calls that have data to write. The buffer is
// emptied even then, so a full disk does not make memory grow, and spooled_ still counts the bytes
// to keep slot offsets consistent.
Status Document::drain() {
  if (buf_.empty() || spool_ == nullptr) return {};
  if (spool_errno_ == 0 && std::fwrite(buf_.data(), 1, buf_.size(), spool_) != buf_.size()) {
    spool_errno_ = errno != 0 ? errno : EIO;
  }
  spooled_ += buf_.size();
  buf_.clear();
  if (spool_errno_ != 0) return fail(write_error(system_error_text(spool_errno_)));
  return {};
}

void Document::begin_table(std::string_view name) {
  buf_ += "<table:table table:name=\"";
  append_xml_text(buf_, name, XmlPlace::Attribute);
  buf_ += "\">";
  // Bytes already spooled plus bytes still buffered give the element's final file position,
  // wherever the next drain falls. It must be taken before the element is appended.
  slots_.push_back({spooled_ + buf_.size(), 0});
  buf_ += columns_element(1);
  table_rows_ = 0;
}

void Document::begin_row() {
  buf_ += "<table:table-row>";
  row_cells_ = 0;
}

void Document::float_cell(double v) {
  if (!std::isfinite(v)) {
    // Readers turn a non-finite value into 0; its text survives.
    scratch_.clear();
    cells::append_display_number(scratch_, v);
    // text_cell counts the cell, so this path returns before the increment below. scratch_ is
    // separate from buf_ because text_cell appends to buf_ while reading its argument.
    text_cell(scratch_);
    return;
  }
  ++row_cells_;
  buf_ += "<table:table-cell office:value-type=\"float\" office:value=\"";
  // The attribute carries the value that readers calculate with; the paragraph carries the text
  // shown for it.
  cells::append_json_number(buf_, v);
  buf_ += "\"><text:p>";
  cells::append_display_number(buf_, v);
  buf_ += "</text:p></table:table-cell>";
}

void Document::bool_cell(bool v) {
  ++row_cells_;
  buf_ += v ? "<table:table-cell office:value-type=\"boolean\" "
              "office:boolean-value=\"true\"><text:p>TRUE"
            : "<table:table-cell office:value-type=\"boolean\" "
              "office:boolean-value=\"false\"><text:p>FALSE";
  buf_ += "</text:p></table:table-cell>";
}

void Document::text_cell(std::string_view text) {
  ++row_cells_;
  buf_ += "<table:table-cell office:value-type=\"string\"><text:p>";
  append_xml_text(buf_, text, XmlPlace::Paragraph);
  buf_ += "</text:p></table:table-cell>";
}

void Document::end_row() {
  // A row needs at least one cell.
  if (row_cells_ == 0) buf_ += "<table:table-cell/>";
  buf_ += "</table:table-row>";
  ++table_rows_;
  // Keeps the widest row: rows of 2, 5 and 3 cells leave 5 for save to write.
  if (!slots_.empty() && row_cells_ > slots_.back().columns) slots_.back().columns = row_cells_;
  if (buf_.size() >= kSpoolChunk) (void)drain();  // an error stays in spool_errno_ for save()
}

void Document::end_table() {
  // So does a table: an empty one gets one empty row.
  if (table_rows_ == 0) buf_ += "<table:table-row><table:table-cell/></table:table-row>";
  buf_ += "</table:table>";
}

Status Document::save(const std::filesystem::path& destination) {
  if (spool_ == nullptr) return fail(write_error("the document was not opened"));
  buf_ += kContentTail;
  // The tail just added makes the buffer non-empty, so drain also reports an error that an earlier
  // end_row ignored.
  if (auto st = drain(); !st) return st;
  for (const ColumnSlot& slot : slots_) {
    const std::string element = columns_element(slot.columns);
    // Each element has exactly the length of the one it replaces, so the XML behind it stays
    // intact.
    if (std::fseek(spool_, static_cast<long>(slot.offset), SEEK_SET) != 0 ||
        std::fwrite(element.data(), 1, element.size(), spool_) != element.size()) {
      return fail(write_error(system_error_text(errno)));
    }
  }
  if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0) {
    return fail(write_error(system_error_text(errno)));
  }

  const std::u8string path8 = destination.u8string();
  int code = 0;
  zip_t* zip =
      zip_open(reinterpret_cast<const char*>(path8.c_str()), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // No archive handle exists after a failed open, so the text comes from the returned code.
    std::string text = write_error(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  const auto give_up = [zip] {
    // The message belongs to the archive and has to be copied before zip_discard frees it.
    std::string text = write_error(zip_strerror(zip));
    zip_discard(zip);
    return fail(std::move(text));
  };
  // The media type goes first and stored, so that the file identifies itself at offset 0.
  if (!add_part(zip, "mimetype", kMimeType, ZIP_CM_STORE) ||
      !add_part(zip, "META-INF/manifest.xml", kManifest, ZIP_CM_DEFLATE)) {
    return give_up();
  }
  // Start 0 and length -1 cover the file to its end. On failure spool_ is still set and the
  // destructor closes it.
  zip_source_t* content = zip_source_filep(zip, spool_, 0, -1);
  if (content == nullptr) return give_up();
  spool_ = nullptr;  // the source owns the file now
  const zip_int64_t index = zip_file_add(zip, "content.xml", content, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(content);
    return give_up();
  }
  // The fastest deflate level: the content is large and regular, so it still shrinks well.
  if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0) {
    return give_up();
  }
  // Compression and writing happen here, when the sources are read. A failed close leaves the
  // archive allocated, so give_up still has to discard it.
  if (zip_close(zip) != 0) return give_up();
  return {};
}

}  // namespace ods

namespace {

class OdsBatchWriter final : public BatchWriter {
 public:
  explicit OdsBatchWriter(BatchContext& ctx) : ctx_(ctx) {}

  Status setup() override {
    if (auto st = doc_.open(); !st) return st;
    doc_.begin_table("Exported Data");
    return {};
  }

  Status row(std::string_view, std::span<const cells::JsonCell> cells) override {
    doc_.begin_row();
    for (const cells::JsonCell& c : cells) {
      if (const auto* s = std::get_if<std::string>(&c)) {
        doc_.text_cell(*s);
      } else if (const bool* b = std::get_if<bool>(&c)) {
        doc_.bool_cell(*b);
      } else if (const auto* d = std::get_if<double>(&c)) {
        doc_.float_cell(*d);
      } else if (const auto* i = std::get_if<std::int64_t>(&c)) {
        // A double holds every integer up to 2^53 exactly; larger ones round to the nearest
        // double.
        doc_.float_cell(static_cast<double>(*i));
      } else if (const auto* u = std::get_if<std::uint64_t>(&c)) {
        doc_.float_cell(static_cast<double>(*u));
      } else {
        // Any other alternative still takes up a cell, so the values after it stay in their
        // columns.
        doc_.text_cell("");
      }
    }
    doc_.end_row();
    return {};
  }

  Status finish() override {
    doc_.end_table();
    return doc_.save(path_from_utf8(ctx_.output_path));
  }

 private:
  BatchContext& ctx_;
  ods::Document doc_;
};

}  // namespace

std::unique_ptr<BatchWriter> make_ods_batch_writer(BatchContext& ctx) {
  return std::make_unique<OdsBatchWriter>(ctx);
}

// A failed open or row visit returns before save, so the destination is not touched and the
// Document's destructor closes the spool. Text such as "1e3" is stored as the number 1000; text
// that read_float rejects stays text.
Status write_ods_sheets(SheetsContext& ctx) {
  ods::Document doc;
  if (auto st = doc.open(); !st) return st;
  for (const SheetRows& sheet : ctx.sheets) {
    doc.begin_table(sheet.sheet->name);
    auto visited = sheet.for_each_kept([&](const KeptRow& row) -> Status {
      ctx.progress.row();
      doc.begin_row();
      for (std::string_view text : row.cells) {
        const std::optional<double> v = ods::read_float(text);
        if (v && std::isfinite(*v)) {
          doc.float_cell(*v);
        } else {
          doc.text_cell(text);  // a non-finite reading keeps the text it came from
        }
      }
      doc.end_row();
      return {};
    });
    if (!visited) return visited;
    doc.end_table();
  }
  return doc.save(path_from_utf8(ctx.output_path));
}

}  // namespace ll::exports
