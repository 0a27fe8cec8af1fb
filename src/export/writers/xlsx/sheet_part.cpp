/*
 * Turns cells into worksheet XML and compresses the body before the head is known. The cell
 * methods append to buffer_; after_cell passes it to the deflater once it reaches kChunk, and
 * sink_ adds each chunk to the body's CRC and size and writes it to the spool. Meanwhile open_cell
 * and widen gather the used range and column widths that head() needs. finish() then drains the
 * deflater and lays head, spooled body and tail into the zip as one deflate stream. Cells must
 * come row by row, since a new row number closes the open row.
 */
#include "export/writers/xlsx/sheet_part.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <utility>

#include <unicode/uchar.h>

#include "cells/text.hpp"
#include "export/output.hpp"
#include "export/writers/xlsx/ooxml_text.hpp"

namespace ll::exports {
namespace {

// Counts, while the cell methods take indexes from zero: row 1,048,575 is the last one accepted
// and is written as 1048576.
constexpr std::uint64_t kMaxRows = 1048576;
constexpr std::uint64_t kMaxColumns = 16384;
constexpr std::size_t kMaxTextLength = 32767;  // code points
constexpr std::size_t kChunk = 1 << 20;        // cell text per deflate job
constexpr std::string_view kCellOpen = "<c r=\"";

Status limit_error() {
  return fail("Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).");
}
Status text_length_error() { return fail("String exceeds Excel's limit of 32,767 characters."); }

Status spool_error(int errno_value) {
  return fail("Failed to save the workbook: its temporary file could not be written: " +
              system_error_text(errno_value));
}

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx), so a two-byte letter adds 1.
std::size_t code_point_count(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Display columns of the longest line: a code point counts 1, an East Asian wide or
// full-width one 2.
std::size_t text_width(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80 && s[i] != '\n') ++i;
  if (i == s.size()) return s.size();  // the common case: one ASCII line
  std::size_t best = 0;
  std::size_t line = 0;
  // The loop has no step of its own: next_code_point moves i past what it read.
  for (i = 0; i < s.size();) {
    const char32_t cp = cells::next_code_point(s, i);
    if (cp == '\n') {
      best = std::max(best, line);
      line = 0;
      continue;
    }
    int wide = 0;
    // No wide character lies below U+1100, so Latin, Greek or Cyrillic text skips the ICU lookup.
    // Two wide ideographs give a width of 4.
    if (cp >= 0x1100)
      wide = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_EAST_ASIAN_WIDTH);
    line += wide == U_EA_WIDE || wide == U_EA_FULLWIDTH ? 2 : 1;
  }
  // The last line has no line feed to record it, so it is compared here: "ab", line feed, "cde"
  // gives 3.
  return std::max(best, line);
}

void append_number(std::string& out, double v) {
  char buf[32];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, v);  // shortest that reads back as v, any locale
  out.append(buf, res.ptr);
}

void append_number(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Excel's column width for a width in characters: whole pixels at 7 per digit plus 5 of
// padding, in 1/256ths of a character.
double excel_column_width(double chars) {
  // For 12 characters: 84 pixels plus 5 is 89, and 89 / 7 * 256 rounds down to 3254, which gives
  // 12.7109375.
  const double pixels = std::floor(chars * 7 + 0.5) + 5;
  return std::floor(pixels / 7 * 256) / 256;
}

// Bytes that make a text need more than a copy: markup, the escape's underscore, controls,
// non-ASCII (validity, width) and the line feed (width).
constexpr auto kSpecial = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[static_cast<std::size_t>(b)] = true;
  for (int b = 0x80; b < 0x100; ++b) t[static_cast<std::size_t>(b)] = true;
  t['&'] = t['<'] = t['>'] = t['_'] = true;
  t[0x7F] = true;
  return t;
}();

bool is_plain(std::string_view s) {
  for (const char c : s) {
    if (kSpecial[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

// XML readers may drop blanks at the ends of a text unless the element asks to keep them; blanks
// inside need nothing.
bool needs_preserve(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return !s.empty() && (blank(s.front()) || blank(s.back()));
}

}  // namespace

// The result lets the caller take the byte count as the width, since a plain text has no line feed
// and one byte per character.
bool append_text_element(std::string& out, std::string_view text, std::string& scratch) {
  out += needs_preserve(text) ? "<t xml:space=\"preserve\">" : "<t>";
  // Most cells are plain ASCII: one scan, then a copy.
  const bool plain = is_plain(text);
  if (plain) {
    out += text;
  } else {
    // The workbook's own escape goes first and the markup escape works on its result.
    cells::append_markup_escaped(out, escape_ooxml_text(text, scratch), cells::Markup::XmlText);
  }
  out += "</t>";
  return plain;
}

// ---- Spool ----------------------------------------------------------------------------------

std::expected<Spool, std::string> Spool::create(const std::filesystem::path& folder) {
  // mkostemp overwrites the X's in place, so the name has to be a writable string of its own. The
  // close-on-exec flag keeps child processes from inheriting the file.
  std::string name = (folder / ".ledgerloom-sheet-XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(
        "Failed to save the workbook: its temporary file could not be created: " +
        system_error_text(errno));
  }
  ::unlink(name.c_str());  // nothing is left behind, whatever happens to the process
  return Spool(fd);
}

// The source is left at -1, so the descriptor is closed by one owner only.
Spool::Spool(Spool&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

// A write may take only part of the bytes, so it goes on from where it stopped and repeats after a
// signal. A result of zero becomes an I/O error, as it would otherwise loop without end.
Status Spool::write(std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return spool_error(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status Spool::copy_into(ZipWriter& zip) {
  std::vector<std::uint8_t> buf(1 << 20);
  for (off_t at = 0;;) {
    // pread works with its own offset, so reading starts at the front without moving the position
    // that write() uses.
    const ssize_t n = ::pread(fd_, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return spool_error(errno);
    if (n == 0) break;
    at += n;
    if (auto st = zip.append_deflated(std::span(buf.data(), static_cast<std::size_t>(n))); !st)
      return st;
  }
  // Both steps are needed: without the seek, the next sheet's first write would land at the old
  // offset and leave a run of zero bytes before it.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return spool_error(errno);
  return {};
}

// ---- Cells ----------------------------------------------------------------------------------

SheetPart::SheetPart(ChunkDeflater& deflater, Spool& spool, bool measure_widths)
    : deflater_(deflater), spool_(spool), measure_(measure_widths) {
  // The extra room takes the cell that crosses the chunk limit; a longer one makes the string
  // grow.
  buffer_.reserve(kChunk + 4096);
  // The function keeps this object's address, so the SheetPart must not move or be copied while
  // the sink is in use.
  sink_ = [this](const DeflatedChunk& chunk) -> Status {
    // Joining CRCs depends on order, so chunks have to arrive in the order of their text.
    body_crc_ = crc32_join(body_crc_, chunk.crc, chunk.raw_size);
    body_size_ += chunk.raw_size;
    return spool_.write(chunk.bytes());
  };
}

// The view points into cell_prefixes_, so use it before asking for a column further right, which
// can move the strings.
std::string_view SheetPart::column_name(std::uint64_t c) {
  return std::string_view(cell_prefix(c)).substr(kCellOpen.size());
}

const std::string& SheetPart::cell_prefix(std::uint64_t c) {
  while (cell_prefixes_.size() <= c) {
    std::string name;
    // Column letters are base 26 without a zero, hence the n - 1. Index 27 starts as n = 28: 27 %
    // 26 gives B, then n = 27 / 26 = 1 gives A, so the name is AB.
    for (std::uint64_t n = cell_prefixes_.size() + 1; n > 0; n = (n - 1) / 26) {
      name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    cell_prefixes_.push_back(std::string(kCellOpen) + name);
  }
  return cell_prefixes_[c];
}

// Writes up to the point where the kinds of cell differ; `type` ends the opening tag, and the
// caller adds value and closing tags. The limits come before any output, so a refused cell leaves
// the buffer as it was.
Status SheetPart::open_cell(std::uint64_t r, std::uint64_t c, std::uint32_t format,
                            std::string_view type) {
  if (r >= kMaxRows || c >= kMaxColumns) return limit_error();
  if (r != open_row_) {
    // UINT64_MAX means no row is open yet. Rows without cells are simply left out of the XML.
    if (open_row_ != UINT64_MAX) buffer_ += "</row>";
    open_row_ = r;
    // The row number is turned into digits once and reused for each cell of the row. Seven digits
    // are the longest, so the 12 bytes suffice.
    row_text_size_ = static_cast<std::size_t>(
        std::to_chars(row_text_, row_text_ + sizeof row_text_, r + 1).ptr - row_text_);
    buffer_ += "<row r=\"";
    buffer_.append(row_text_, row_text_size_);
    buffer_ += "\">";
    first_row_ = std::min(first_row_, r);
    // Taking r as it is relies on rows coming upward; columns start afresh in each row and need a
    // real minimum and maximum.
    last_row_ = r;
  }
  first_col_ = std::min(first_col_, c);
  last_col_ = std::max(last_col_, c);
  // Row index 4 and column index 27 become the reference AB5.
  buffer_ += cell_prefix(c);
  buffer_.append(row_text_, row_text_size_);
  buffer_ += '"';
  if (format != 0) {
    buffer_ += " s=\"";
    append_number(buffer_, std::uint64_t{format});
    buffer_ += '"';
  }
  buffer_ += type;
  return {};
}

Status SheetPart::after_cell() {
  // Tested only after a whole cell, so a chunk is 1 MiB or slightly more, plus whatever the last
  // cell ran over.
  if (buffer_.size() < kChunk) return {};
  return deflater_.submit(buffer_, sink_);
}

void SheetPart::widen(std::uint64_t c, std::size_t chars) {
  if (widths_.size() <= c) widths_.resize(c + 1, 0);
  // The cap of 1000 keeps the value well inside 32 bits and changes nothing in the result, as
  // head() stops at 255. Zero stays the mark of a column with nothing measured.
  widths_[c] = std::max(widths_[c], static_cast<std::uint32_t>(std::min<std::size_t>(chars, 1000)));
}

Status SheetPart::blank(std::uint64_t r, std::uint64_t c, std::uint32_t format) {
  // Checked here too, because format 0 returns before open_cell and a blank outside the sheet must
  // still be refused.
  if (r >= kMaxRows || c >= kMaxColumns) return limit_error();
  if (format == 0) return {};
  if (auto st = open_cell(r, c, format, "/>"); !st) return st;
  return after_cell();
}

Status SheetPart::boolean(std::uint64_t r, std::uint64_t c, bool v, std::uint32_t format) {
  if (auto st = open_cell(r, c, format, v ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>"); !st)
    return st;
  // The lengths of TRUE and FALSE as displayed, not of the stored 1 and 0.
  if (measure_) widen(c, v ? 4 : 5);
  return after_cell();
}

Status SheetPart::number(std::uint64_t r, std::uint64_t c, double v, std::uint32_t format) {
  if (!std::isfinite(v)) return text(r, c, std::isnan(v) ? "NaN" : v > 0 ? "inf" : "-inf", format);
  if (auto st = open_cell(r, c, format, "><v>"); !st) return st;
  // The number's length is the growth of the buffer: 0.1 adds 3.
  const std::size_t before = buffer_.size();
  append_number(buffer_, v);
  // The General format shows at most 11 characters of a number.
  if (measure_) widen(c, std::min<std::size_t>(buffer_.size() - before, 11));
  buffer_ += "</v></c>";
  return after_cell();
}

Status SheetPart::check_text(std::uint64_t r, std::uint64_t c, std::string_view v) {
  if (r >= kMaxRows || c >= kMaxColumns) return limit_error();
  // The limit counts the text as typed, before any escape lengthens it.
  if (v.size() > kMaxTextLength && code_point_count(v) > kMaxTextLength) return text_length_error();
  return {};
}

Status SheetPart::text(std::uint64_t r, std::uint64_t c, std::string_view v, std::uint32_t format) {
  if (v.empty()) return blank(r, c, format);
  if (auto st = check_text(r, c, v); !st) return st;
  if (auto st = open_cell(r, c, format, " t=\"inlineStr\"><is>"); !st) return st;
  const bool plain = append_text_element(buffer_, v, scratch_);
  buffer_ += "</is></c>";
  if (measure_) widen(c, plain ? v.size() : text_width(v));
  return after_cell();
}

// Writes format 0, and unlike text() it still writes a cell when the text is empty.
Status SheetPart::shared_text(std::uint64_t r, std::uint64_t c, std::string_view v,
                              std::uint32_t index) {
  if (auto st = check_text(r, c, v); !st) return st;
  if (auto st = open_cell(r, c, 0, " t=\"s\"><v>"); !st) return st;
  append_number(buffer_, std::uint64_t{index});
  buffer_ += "</v></c>";
  if (measure_) widen(c, text_width(v));
  return after_cell();
}

// ---- The part -------------------------------------------------------------------------------

std::string SheetPart::head(const SheetLook& look) {
  // Works only from the totals gathered by the cell methods, so it is called once the last cell is
  // in.
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  x += "<dimension ref=\"";
  // A sheet without cells reports A1. Rows 1 to 8 and columns 1 to 3, as indexes, give B2:D9; a
  // single cell is written without the colon.
  if (first_row_ == UINT64_MAX) {
    x += "A1";
  } else {
    x += column_name(first_col_);
    append_number(x, first_row_ + 1);
    if (first_row_ != last_row_ || first_col_ != last_col_) {
      x += ':';
      x += column_name(last_col_);
      append_number(x, last_row_ + 1);
    }
  }
  x += "\"/><sheetViews><sheetView";
  if (look.selected) x += " tabSelected=\"1\"";
  x += " workbookViewId=\"0\"";
  if (look.freeze_top_row) {
    x += "><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
         "<selection pane=\"bottomLeft\"/></sheetView>";
  } else {
    x += "/>";
  }
  x += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
  bool any = false;
  for (std::size_t c = 0; look.fit_widths && c < widths_.size(); ++c) {
    if (widths_[c] == 0) continue;  // nothing visible: the default width stays
    // The list opens with the first measured column, since the format does not allow an empty one.
    if (!any) x += "<cols>";
    any = true;
    // A tenth more plus one character of slack, up to Excel's widest column: 10 characters become
    // 12.
    const double chars = std::min(255.0, static_cast<double>(widths_[c]) * 1.1 + 1);
    x += "<col min=\"";
    append_number(x, std::uint64_t{c + 1});
    x += "\" max=\"";
    append_number(x, std::uint64_t{c + 1});
    x += "\" width=\"";
    append_number(x, excel_column_width(chars));
    x += "\" customWidth=\"1\"/>";
  }
  if (any) x += "</cols>";
  return x + "<sheetData>";
}

Status SheetPart::finish(ZipWriter& zip, std::string_view name, const SheetLook& look) {
  if (open_row_ != UINT64_MAX) buffer_ += "</row>";
  if (!buffer_.empty()) {
    if (auto st = deflater_.submit(buffer_, sink_); !st) return st;
  }
  // The sink has to see the last chunk before going on, or the spool, the CRC and the size would
  // lack the end of the body.
  if (auto st = deflater_.drain(sink_); !st) return st;

  DeflatedChunk head_chunk, tail_chunk;
  deflate_chunk(head(look), head_chunk);
  deflate_chunk(
      "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
      "header=\"0.3\" "
      "footer=\"0.3\"/></worksheet>",
      tail_chunk);
  // The zip part is opened only now, so a failure while deflating or spooling the body leaves no
  // half-written part.
  if (auto st = zip.begin_part(name); !st) return st;
  if (auto st = zip.append_deflated(head_chunk.bytes()); !st) return st;
  if (auto st = spool_.copy_into(zip); !st) return st;
  if (auto st = zip.append_deflated(tail_chunk.bytes()); !st) return st;
  // The pieces before it leave the deflate stream open; this closes it.
  if (auto st = zip.append_deflated(kDeflateEnd); !st) return st;
  // The CRC of two joined texts follows from both CRCs and the second one's length, so nothing is
  // read again. The order must match the appends above.
  std::uint32_t crc = crc32_join(head_chunk.crc, body_crc_, body_size_);
  crc = crc32_join(crc, tail_chunk.crc, tail_chunk.raw_size);
  return zip.end_part(crc, head_chunk.raw_size + body_size_ + tail_chunk.raw_size);
}

}  // namespace ll::exports
