/*
 * Reads a worksheet part in two streaming passes. scan_sheet finds the range of used cells and
 * whether the records come in row order; read_sheet_rows, given that scan, streams the part again
 * and hands full-width rows to the sink, empty ones included. In both, SheetParser turns XML
 * events into one reused CellRecord and calls the visitor at a cell's end tag. DenseVisitor needs
 * ascending rows and holds one row at a time; otherwise SparseVisitor collects the cells, which
 * are sorted before they go out. RowEmitter counts rows and keeps the sink's status for both
 * paths.
 */
#include "sources/xlsx/sheet_reader.hpp"

#include <algorithm>
#include <charconv>
#include <new>
#include <variant>
#include <vector>

#include "cells/cells.hpp"
#include "sources/xlsx/xml.hpp"

namespace ll::sources::xlsx {
namespace {

using cells::CellValue;

enum class CellType : std::uint8_t { Number, Shared, Str, Inline, Bool, Error, Date };

// The cell record being parsed; its texts are reused from cell to cell.
struct CellRecord {
  std::uint32_t row = 0, col = 0, xf = 0;
  CellType type = CellType::Number;
  // Set by the element's presence, so an empty v can be told from none: a "str" cell with an empty
  // v is an empty text, while one without v is unused.
  bool has_v = false, has_is = false;
  std::string v;            // cached value text
  std::string inline_text;  // <is> runs joined
};

// Any other type, "n" among them, falls to Number, as does a cell without the attribute.
CellType parse_type(std::string_view t) {
  if (t == "s") return CellType::Shared;
  if (t == "str") return CellType::Str;
  if (t == "inlineStr") return CellType::Inline;
  if (t == "b") return CellType::Bool;
  if (t == "e") return CellType::Error;
  if (t == "d") return CellType::Date;
  return CellType::Number;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// std::from_chars takes no leading '+', so "+5" has to be cut to "5". A lone "+" becomes empty and
// so counts as no value.
std::string_view number_text(std::string_view v) {
  std::string_view t = trim(v);
  if (t.starts_with('+')) t.remove_prefix(1);
  return t;
}

// The whole trimmed text must be one index inside the table: " 12 " gives 12, while "-1", "3x" and
// an index past the end fail. index can be overwritten even when the result is false.
bool shared_index(const CellRecord& c, const SharedStrings& sst, std::size_t& index) {
  const std::string_view t = trim(c.v);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), index);
  return ec == std::errc() && end == t.data() + t.size() && !t.empty() && index < sst.size();
}

// Must agree with decode_value: true exactly when the value is not Empty.
bool is_used(const CellRecord& c, const SharedStrings& sst) {
  // The scan builds the range from this answer, and decode_value turns what it rejects into Empty.
  // If the two disagreed, the range could leave out cells that hold a value.
  switch (c.type) {
    case CellType::Number:
      return c.has_v && !number_text(c.v).empty();
    case CellType::Shared: {
      std::size_t index = 0;
      return c.has_v && shared_index(c, sst, index);
    }
    case CellType::Inline:
      return c.has_is || c.has_v;
    case CellType::Str:
      return c.has_v;
    case CellType::Bool:
    case CellType::Error:
    case CellType::Date:
      return c.has_v && !c.v.empty();
  }
  return false;
}

std::optional<cells::ErrorValue> parse_error(std::string_view t) {
  using cells::ErrorValue;
  static constexpr std::pair<std::string_view, ErrorValue> kErrors[] = {
      {"#DIV/0!", ErrorValue::Div0},  {"#N/A", ErrorValue::NA},    {"#NAME?", ErrorValue::Name},
      {"#NULL!", ErrorValue::Null},   {"#NUM!", ErrorValue::Num},  {"#REF!", ErrorValue::Ref},
      {"#VALUE!", ErrorValue::Value}, {"#DATA!", ErrorValue::Data}};
  for (const auto& [text, e] : kErrors) {
    if (t == text) return e;
  }
  return std::nullopt;
}

void set_text(CellValue& out, std::string_view text, bool escaped) {
  std::string& s = out.emplace<std::string>(text);
  if (escaped) decode_escapes(s);
}

void decode_value(const CellRecord& c, const SharedStrings& sst, const Styles& styles,
                  CellValue& out) {
  if (!is_used(c, sst)) {
    out.emplace<cells::Empty>();
    return;
  }
  switch (c.type) {
    case CellType::Number: {
      const std::string_view t = number_text(c.v);
      double value = 0;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
      // The number must fill the whole trimmed text: "12ab" is kept as text, copied untrimmed from
      // c.v.
      bool is_number = ec == std::errc() && end == t.data() + t.size();
      if (ec == std::errc::result_out_of_range && end == t.data() + t.size()) {
        // Below the smallest subnormal from_chars leaves `value` alone; the delimited field
        // rule gives the nearest double (a signed zero) there, and text only on overflow.
        const cells::JsonCell field = cells::csv_field_to_json_value(t);
        if (const double* d = std::get_if<double>(&field)) {
          value = *d;
          is_number = true;
        }
      }
      if (!is_number) {
        out.emplace<std::string>(c.v);
      } else if (styles.is_date(c.xf)) {
        out.emplace<cells::DateTimeSerial>(cells::DateTimeSerial{value});
      } else {
        out.emplace<double>(value);
      }
      return;
    }
    case CellType::Shared: {
      // is_used has already accepted this index, so the second result can be ignored. The table's
      // escapes were decoded when it was read; decoding again would change text that only looks
      // like an escape.
      std::size_t index = 0;
      (void)shared_index(c, sst, index);
      out.emplace<std::string>(sst.at(index));
      return;
    }
    case CellType::Inline:
      set_text(out, c.has_is ? c.inline_text : c.v, true);
      return;
    case CellType::Str:
      set_text(out, c.v, true);
      return;
    case CellType::Bool: {
      const std::string_view t = trim(c.v);
      if (t == "1" || t == "true")
        out.emplace<bool>(true);
      else if (t == "0" || t == "false")
        out.emplace<bool>(false);
      else
        out.emplace<std::string>(c.v);
      return;
    }
    case CellType::Error: {
      if (const auto e = parse_error(trim(c.v)))
        out.emplace<cells::ErrorValue>(*e);
      else
        out.emplace<std::string>(c.v);
      return;
    }
    case CellType::Date:
      out.emplace<cells::IsoDateTimeText>(cells::IsoDateTimeText{c.v});
      return;
  }
}

// Takes no blanks or sign and fails on overflow, so "4294967296" is refused rather than wrapped.
bool parse_u32_text(std::string_view t, std::uint32_t& out) {
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && end == t.data() + t.size() && !t.empty();
}

std::string clip(std::string_view s) { return std::string(s.substr(0, 40)); }

// Streams sheetData's cell records to a visitor with `void on_cell(const CellRecord&)`.
template <typename Visitor>
class SheetParser final : public XmlHandler {
 public:
  std::string_view part;
  Visitor* visitor = nullptr;

  void fault(std::string text) { stop_with(std::move(text) + " in " + std::string(part)); }

  void text(std::string_view piece) override {
    // A cell's text is held whole, so a part that inflates to gigabytes inside one cell is
    // refused here rather than held.
    if (collect_->size() + piece.size() > kMaxCellText) {
      collecting = false;
      return fault("Cell in row " + std::to_string(cell_.row + 1) +
                   " holds more than 128 MiB of text");
    }
    collect_->append(piece);
  }

  void start(std::string_view qname, std::span<const XmlAttr> attrs) override {
    const std::string_view local = local_name(qname);
    if (!in_sheet_data_) {
      if (local == "sheetData") in_sheet_data_ = true;
      return;
    }
    // Inside a cell only v and is are looked at, so a formula's text is not collected.
    if (in_cell_) {
      if (in_is_) {
        // Phonetic runs carry t elements of their own, and the depth keeps them out of the cell's
        // text. The other t texts append to one string, which joins rich runs.
        if (local == "rPh" || local == "phoneticPr")
          ++skip_;
        else if (local == "t" && skip_ == 0)
          start_collect(&cell_.inline_text);
      } else if (local == "v") {
        cell_.has_v = true;
        start_collect(&cell_.v);
      } else if (local == "is") {
        in_is_ = true;
        cell_.has_is = true;
      }
      return;
    }
    if (local == "c")
      start_cell(attrs);
    else if (local == "row")
      start_row(attrs);
  }

  void end(std::string_view qname) override {
    if (!in_sheet_data_) return;
    const std::string_view local = local_name(qname);
    if (collecting && (local == "v" || local == "t")) {
      collecting = false;
    } else if (in_is_ && (local == "rPh" || local == "phoneticPr")) {
      --skip_;
    } else if (local == "is") {
      in_is_ = false;
      skip_ = 0;
    } else if (local == "c" && in_cell_) {
      // The record is complete only at the end tag, once its v and is have been read. The same
      // object is refilled for the next cell, so a visitor must copy what it keeps.
      in_cell_ = false;
      collecting = false;
      visitor->on_cell(cell_);
    } else if (local == "sheetData") {
      in_sheet_data_ = false;
    }
  }

  Status run(const ZipPackage& zip) { return stream_part(zip, part, *this); }

 private:
  void start_collect(std::string* target) {
    collect_ = target;
    collecting = true;
  }

  void start_row(std::span<const XmlAttr> attrs) {
    // Without an r attribute a row follows the previous one: after r="7" (row_ is 6) it gets 7,
    // the sheet's eighth row. 64 bits let row_ start at -1 and hold any 32-bit number until the
    // bounds test.
    std::int64_t next = row_ + 1;
    for (const XmlAttr& a : attrs) {
      if (local_name(a.name) != "r") continue;
      std::uint32_t r = 0;
      if (!parse_u32_text(a.value, r) || r == 0)
        return fault("Bad row number \"" + clip(a.value) + "\"");
      next = std::int64_t{r} - 1;
    }
    if (next >= kMaxRows)
      return fault("Row number " + std::to_string(next + 1) + " is out of bounds");
    row_ = next;
    last_row_ = row_;
    // A first cell without a reference then lands in column 0.
    last_col_ = -1;
  }

  void start_cell(std::span<const XmlAttr> attrs) {
    in_cell_ = true;
    cell_.type = CellType::Number;
    cell_.xf = 0;  // a record without a style uses the first cell format
    cell_.has_v = cell_.has_is = false;
    cell_.v.clear();
    cell_.inline_text.clear();
    bool has_ref = false;
    for (const XmlAttr& a : attrs) {
      const std::string_view name = a.name;  // unprefixed by the schema
      if (name == "r") {
        // The reference alone places the cell; it is not compared with the row element around it,
        // so cell rows can go backwards even when the row elements do not.
        if (!parse_cell_ref(a.value, cell_.row, cell_.col)) {
          return fault("Cell reference \"" + clip(a.value) + "\" is malformed or out of bounds");
        }
        has_ref = true;
      } else if (name == "t") {
        cell_.type = parse_type(a.value);
      } else if (name == "s") {
        std::uint32_t xf = 0;
        // kNoRecord marks columns without a record in the emitted formats, so a style index is
        // held below it. An unreadable index leaves format 0.
        if (parse_u32_text(a.value, xf)) cell_.xf = std::min(xf, kNoRecord - 1);
      }
    }
    if (!has_ref) {  // the column after the previous cell of the row
      // Before any row element last_row_ is -1 and row 0 is used. After cell C5, one without a
      // reference becomes D5, that is row 4, column 3.
      const std::int64_t r = last_row_ < 0 ? 0 : last_row_;
      const std::int64_t c = last_col_ + 1;
      if (c >= kMaxCols)
        return fault("Cell in row " + std::to_string(r + 1) + " lies beyond column XFD");
      cell_.row = static_cast<std::uint32_t>(r);
      cell_.col = static_cast<std::uint32_t>(c);
    }
    last_row_ = cell_.row;
    last_col_ = cell_.col;
  }

  CellRecord cell_;
  std::string* collect_ = nullptr;
  bool in_sheet_data_ = false, in_cell_ = false, in_is_ = false;
  int skip_ = 0;                // depth inside phonetic runs
  std::int64_t row_ = -1;       // 0-based row of the current <row>
  std::int64_t last_row_ = -1;  // row of the previous cell record
  std::int64_t last_col_ = -1;
};

struct ScanVisitor {
  XmlHandler* ctx = nullptr;
  const SharedStrings* sst = nullptr;
  SheetScan scan;
  bool any_record = false;
  std::uint32_t previous_row = 0;

  void on_cell(const CellRecord& c) {
    // Records without a value count here too, since a change of row makes DenseVisitor emit the
    // row it holds. With A3, an empty A5, then B3, the dense path would have closed row 3 before
    // B3 came; this test sends such a sheet to the sparse path.
    if (any_record && c.row < previous_row) scan.ascending = false;
    any_record = true;
    previous_row = c.row;
    if (!is_used(c, *sst)) return;
    Range& r = scan.range;
    if (r.empty) {
      r = Range{c.row, c.col, c.row, c.col, false};
      return;
    }
    r.first_row = std::min(r.first_row, c.row);
    r.last_row = std::max(r.last_row, c.row);
    r.first_col = std::min(r.first_col, c.col);
    r.last_col = std::max(r.last_col, c.col);
  }
};

// The row handed to the sink; only the columns touched since the last emit are reset.
struct RowBuffer {
  std::vector<CellValue> cells;
  std::vector<std::uint32_t> xfs;
  // Column offsets, possibly repeated, since resetting one twice does no harm. They make reset
  // cost what the row held rather than the full width.
  std::vector<std::uint32_t> touched;

  explicit RowBuffer(std::uint32_t width) : cells(width), xfs(width, kNoRecord) {}

  void reset() {
    for (const std::uint32_t k : touched) {
      cells[k].emplace<cells::Empty>();
      xfs[k] = kNoRecord;
    }
    touched.clear();
  }
};

// Emits rows top to bottom, filling gaps with empty rows, until `limit` rows are out.
struct RowEmitter {
  const Range* range = nullptr;
  const RowSink* sink = nullptr;
  std::uint64_t limit = 0, emitted = 0;
  std::uint32_t next_row = 0;  // next row of the sheet to emit
  Status status;
  RowBuffer buffer;

  RowEmitter(const Range& r, const RowSink& s, std::uint64_t lim)
      : range(&r), sink(&s), limit(lim), next_row(r.first_row), buffer(r.cols()) {}

  // True once the limit is reached or the sink has failed. Another emit_one would overwrite the
  // failure in status, so callers test this first.
  [[nodiscard]] bool full() const { return emitted >= limit || !status; }

  void emit_one() {
    status = (*sink)(buffer.cells, buffer.xfs);
    ++emitted;
    ++next_row;
  }
  // Emits the empty rows before `row`; the buffer must hold no cell.
  void emit_gap(std::uint32_t row) {
    while (next_row < row && next_row <= range->last_row && !full()) emit_one();
  }
};

struct DenseVisitor {
  XmlHandler* ctx = nullptr;
  const SharedStrings* sst = nullptr;
  const Styles* styles = nullptr;
  RowEmitter* out = nullptr;
  bool pending = false;
  std::uint32_t pending_row = 0;

  void flush() {
    if (!pending) return;
    pending = false;
    if (!out->full()) out->emit_one();
    out->buffer.reset();
  }

  void on_cell(const CellRecord& c) {
    const Range& r = *out->range;
    if (c.row < r.first_row || c.row < out->next_row) return;
    // Flushing comes before the full() test so that the row just finished counts towards the
    // limit, and before emit_gap, which needs an empty buffer.
    if (pending && c.row != pending_row) flush();
    if (c.row > r.last_row || out->full()) {
      ctx->finish();
      return;
    }
    if (!pending) {  // a new row: the rows before it go out empty first
      // With next_row 1 and a cell in row 4, rows 1, 2 and 3 go out here and may use up the limit.
      out->emit_gap(c.row);
      if (out->full()) {
        ctx->finish();
        return;
      }
    }
    // A record outside the columns leaves pending alone, so a row with no cell in range goes out
    // empty in a later gap.
    if (c.col < r.first_col || c.col > r.last_col) return;
    pending = true;
    pending_row = c.row;
    const std::uint32_t k = c.col - r.first_col;
    decode_value(c, *sst, *styles, out->buffer.cells[k]);
    out->buffer.xfs[k] = c.xf;
    out->buffer.touched.push_back(k);
  }
};

struct SparseCell {
  std::uint32_t row, col, xf;
  CellValue value;
};

struct SparseVisitor {
  XmlHandler* ctx = nullptr;
  const SharedStrings* sst = nullptr;
  const Styles* styles = nullptr;
  const Range* range = nullptr;
  std::uint32_t last_kept_row = 0;  // rows past the limit are not kept
  std::vector<SparseCell> cells;

  void on_cell(const CellRecord& c) {
    const Range& r = *range;
    if (c.row < r.first_row || c.row > last_kept_row || c.col < r.first_col || c.col > r.last_col)
      return;
    // This path holds its cells in memory until the part ends, records without a value included,
    // hence the cap.
    if (cells.size() >= kUnorderedCellCap) {
      ctx->stop_with("Sheet holds more than 50000000 cells out of row order");
      return;
    }
    SparseCell& cell = cells.emplace_back(SparseCell{c.row, c.col, c.xf, {}});
    decode_value(c, *sst, *styles, cell.value);
  }
};

// Streams `part` to a visitor that may stop the parse through its `ctx`.
template <typename Visitor>
Status run_visitor(const ZipPackage& zip, std::string_view part, Visitor& visitor) {
  SheetParser<Visitor> parser;
  parser.part = part;
  parser.visitor = &visitor;
  // ctx points at a local parser and dangles once this function returns, so the visitor.flush()
  // that follows the dense pass must not use it.
  visitor.ctx = &parser;
  return parser.run(zip);
}

}  // namespace

// Letters form a base-26 number with A as 1: "AB12" gives 1 * 26 + 2 = 28, so col is 27 and row is
// 11. Both outputs are written only on success.
bool parse_cell_ref(std::string_view ref, std::uint32_t& row, std::uint32_t& col) {
  std::size_t i = 0;
  std::uint32_t c = 0;
  // Four letters already exceed the last column, XFD ("AAAA" is 18279 against 16384), so longer
  // runs fail on c below and c cannot overflow.
  while (i < ref.size() && i < 4) {
    char ch = ref[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch < 'A' || ch > 'Z') break;
    c = c * 26 + static_cast<std::uint32_t>(ch - 'A' + 1);
    ++i;
  }
  if (i == 0 || c > kMaxCols || i == ref.size()) return false;
  std::uint32_t r = 0;
  std::size_t digits = 0;
  for (; i < ref.size(); ++i, ++digits) {
    const char ch = ref[i];
    // Eight digits fit in 32 bits, so r cannot wrap before the range test.
    if (ch < '0' || ch > '9' || digits >= 8) return false;
    r = r * 10 + static_cast<std::uint32_t>(ch - '0');
  }
  if (r == 0 || r > kMaxRows) return false;
  row = r - 1;
  col = c - 1;
  return true;
}

std::expected<SheetScan, std::string> scan_sheet(const ZipPackage& zip, std::string_view part,
                                                 const SharedStrings& sst) {
  ScanVisitor visitor;
  visitor.sst = &sst;
  if (Status st = run_visitor(zip, part, visitor); !st)
    return std::unexpected(std::move(st.error()));
  return visitor.scan;
}

Status read_sheet_rows(const ZipPackage& zip, std::string_view part, const SharedStrings& sst,
                       const Styles& styles, const SheetScan& scan, std::uint64_t limit,
                       const RowSink& sink) {
  // The scan must come from the same part and strings table, since the buffer's width and the
  // choice of path rest on it.
  const Range& range = scan.range;
  if (range.empty || limit == 0) return {};
  RowEmitter out(range, sink, limit);

  if (scan.ascending) {
    DenseVisitor visitor;
    visitor.sst = &sst;
    visitor.styles = &styles;
    visitor.out = &out;
    Status st = run_visitor(zip, part, visitor);
    // The sink's failure is tested first, as the visitor ends the parse with finish() and leaves
    // the cause in out.status. A parse error returns before the flush, so a row still being built
    // is not handed on.
    if (!out.status) return out.status;
    if (!st) return st;
    // The last row has no following record to push it out.
    visitor.flush();
    if (!out.status) return out.status;
    out.emit_gap(range.last_row + 1);
    return out.status;
  }

  // Rows out of order: gather the kept rows' cells, then sort them into place.
  SparseVisitor visitor;
  visitor.sst = &sst;
  visitor.styles = &styles;
  visitor.range = &range;
  visitor.last_kept_row = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(range.last_row, std::uint64_t{range.first_row} + limit - 1));
  if (Status st = run_visitor(zip, part, visitor); !st) return st;
  std::vector<SparseCell>& cells = visitor.cells;
  // Stability matters: two records for the same cell keep document order, so the later one wins
  // below, as it does in DenseVisitor.
  std::stable_sort(cells.begin(), cells.end(), [](const SparseCell& a, const SparseCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  std::size_t i = 0;
  while (i < cells.size() && !out.full()) {
    const std::uint32_t row = cells[i].row;
    out.emit_gap(row);
    if (out.full()) break;
    for (; i < cells.size() && cells[i].row == row; ++i) {  // a later duplicate overwrites
      const std::uint32_t k = cells[i].col - range.first_col;
      out.buffer.cells[k] = std::move(cells[i].value);
      out.buffer.xfs[k] = cells[i].xf;
      out.buffer.touched.push_back(k);
    }
    out.emit_one();
    out.buffer.reset();
  }
  // Rows after the last kept cell still go out empty: with a range of rows 0 to 9, limit 5 and
  // cells kept in row 0 only, rows 1 to 4 come from here.
  if (out.status) out.emit_gap(range.last_row + 1);
  return out.status;
}

}  // namespace ll::sources::xlsx
