/*
 * Writes rows as delimited text or as JSON. In batch mode a formatter turns a row into bytes and
 * the writer's place_row puts them into the output, while row formats and writes in one step.
 * Batch delimited records must all have the width of the first, whereas sheet records may vary.
 * The sheet functions open the output themselves, run a KeptRowFormatter over the kept rows of
 * each sheet and close the output at the end. JSON rows carry their separator in front, and the
 * first row loses it.
 */
#include "export/writers/delimited_json.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace ll::exports {
namespace {

// Any other format name, "csv" included, means a comma.
char delimiter_of(std::string_view format) {
  if (format == "tsv") return '\t';
  if (format == "txt") return ' ';
  return ',';
}

// The bytes that make a field quoted: the delimiter, '"', CR and LF.
class QuoteTable {
 public:
  explicit QuoteTable(char delimiter) {
    // Indexed as unsigned char, because a plain char may be negative for bytes from 0x80 up. With
    // the blank of "txt" as delimiter, the text a b is quoted.
    special_[static_cast<unsigned char>(delimiter)] = true;
    special_[static_cast<unsigned char>('"')] = true;
    special_[static_cast<unsigned char>('\r')] = true;
    special_[static_cast<unsigned char>('\n')] = true;
  }
  [[nodiscard]] bool needs_quotes(std::string_view field) const {
    for (const char c : field) {
      if (special_[static_cast<unsigned char>(c)]) return true;
    }
    return false;
  }

 private:
  bool special_[256] = {};
};

// Appends `field` in double quotes, each inner quote written twice.
void append_quoted(std::string& out, std::string_view field) {
  out += '"';
  // Each round copies up to and including a quote, then adds the second one: for a"b that is a",
  // then ", then the rest b, giving "a""b" in full.
  for (std::size_t start = 0;;) {
    const std::size_t q = field.find('"', start);
    if (q == std::string_view::npos) {
      out.append(field.substr(start));
      break;
    }
    out.append(field.substr(start, q + 1 - start));
    out += '"';
    start = q + 1;
  }
  out += '"';
}

// Builds records for the delimited formats. A record with no bytes (no field, or one empty
// field) is written as "" so that no record is an empty line.
class RecordBuilder {
 public:
  explicit RecordBuilder(char delimiter) : delimiter_(delimiter), quotes_(delimiter) {}

  void begin() {
    record_.clear();
    fields_ = 0;
  }
  void field(std::string_view text) {
    if (fields_++ > 0) record_ += delimiter_;
    if (quotes_.needs_quotes(text)) {
      append_quoted(record_, text);
    } else {
      record_.append(text);
    }
  }
  // A cell's text, written in place and quoted afterwards only when it needs it.
  void cell(const cells::JsonCell& c, std::string& scratch) {
    if (fields_++ > 0) record_ += delimiter_;
    const std::size_t begin = record_.size();
    cells::append_json_value_text(record_, c);
    const std::string_view text = std::string_view(record_).substr(begin);
    if (!quotes_.needs_quotes(text)) return;
    // The text is a view into record_, which the resize and the append overwrite, so it is copied
    // out first.
    scratch.assign(text);
    record_.resize(begin);
    append_quoted(record_, scratch);
  }
  void end() {
    // Two empty fields already give a lone delimiter and stay as they are.
    if (record_.empty()) record_ = "\"\"";
    record_ += '\n';
  }
  [[nodiscard]] std::size_t fields() const { return fields_; }
  [[nodiscard]] std::string& text() { return record_; }
  [[nodiscard]] char delimiter() const { return delimiter_; }

 private:
  char delimiter_;
  QuoteTable quotes_;
  std::string record_;
  std::size_t fields_ = 0;
};

// A record with its terminator; the tag is its number of fields.
class DelimitedFormatter final : public RowFormatter {
 public:
  explicit DelimitedFormatter(char delimiter) : record_(delimiter) {}
  std::uint32_t format(std::string_view, std::span<const cells::JsonCell> cells,
                       std::string& out) override {
    record_.begin();
    for (const cells::JsonCell& c : cells) record_.cell(c, scratch_);
    // place_row compares this count with the first row's width, without having to parse the bytes.
    const auto fields = static_cast<std::uint32_t>(record_.fields());
    record_.end();
    out.append(record_.text());
    return fields;
  }

 private:
  RecordBuilder record_;
  std::string scratch_;
};

class DelimitedBatchWriter final : public BatchWriter {
 public:
  DelimitedBatchWriter(BufferedOutput& out, char delimiter) : out_(out), record_(delimiter) {}

  std::unique_ptr<RowFormatter> make_formatter() const override {
    return std::make_unique<DelimitedFormatter>(record_.delimiter());
  }
  Status place_row(std::string_view sheet, std::span<const cells::JsonCell> cells,
                   std::string_view bytes, std::uint32_t fields) override {
    // The first row and rows of another width are formatted again by row, which owns the width
    // rule: it records the first width and words the error. After a first row of 3 fields, a tag
    // of 3 writes the bytes directly, while a tag of 2 goes to row and fails.
    if (!first_width_ || fields != *first_width_) return row(sheet, cells);
    return out_.write(bytes);
  }
  Status row(std::string_view, std::span<const cells::JsonCell> cells) override {
    record_.begin();
    for (const cells::JsonCell& c : cells) record_.cell(c, scratch_);
    // An optional, since a first row without cells sets a valid width of 0.
    if (!first_width_) first_width_ = record_.fields();
    if (record_.fields() != *first_width_) {
      // The failing record's fields stay in the file, without a terminator.
      if (auto st = out_.write(record_.text()); !st) return st;
      return fail(fmt::format(
          "CSV error: found record with {} fields, but the previous record has {} fields",
          record_.fields(), *first_width_));
    }
    record_.end();
    return out_.write(record_.text());
  }

 private:
  BufferedOutput& out_;
  RecordBuilder record_;
  std::string scratch_;
  std::optional<std::size_t> first_width_;
};

// A row with the separator before it, which the first row leaves out: one write a row, so
// the buffer fills and goes out where it always has.
class JsonFormatter final : public RowFormatter {
 public:
  static constexpr std::string_view kSeparator = ",\n";
  std::uint32_t format(std::string_view, std::span<const cells::JsonCell> cells,
                       std::string& out) override {
    // The separator goes in front because a formatter cannot tell whether another row follows,
    // while the writer knows which row is first.
    out.append(kSeparator);
    cells::append_json_row(out, cells);
    // JsonBatchWriter::place_row ignores the tag.
    return 0;
  }
};

class JsonBatchWriter final : public BatchWriter {
 public:
  explicit JsonBatchWriter(BufferedOutput& out) : out_(out) {}

  Status setup() override { return out_.write("[\n"); }
  std::unique_ptr<RowFormatter> make_formatter() const override {
    return std::make_unique<JsonFormatter>();
  }
  Status place_row(std::string_view, std::span<const cells::JsonCell>, std::string_view bytes,
                   std::uint32_t) override {
    // The first row must arrive with its separator, since two bytes are cut without looking at
    // them.
    if (first_) bytes.remove_prefix(JsonFormatter::kSeparator.size());
    first_ = false;
    return out_.write(bytes);
  }
  Status row(std::string_view sheet, std::span<const cells::JsonCell> cells) override {
    line_.clear();
    const std::uint32_t tag = formatter_.format(sheet, cells, line_);
    // Going through place_row keeps first_ right when both calls are used for the same output.
    return place_row(sheet, cells, line_, tag);
  }
  // With no rows the output is the two brackets with two line breaks between them, still a valid
  // empty array.
  Status finish() override { return out_.write("\n]"); }

 private:
  BufferedOutput& out_;
  JsonFormatter formatter_;
  std::string line_;
  bool first_ = true;
};

// A kept row's record with its terminator.
class KeptRecordFormatter final : public KeptRowFormatter {
 public:
  explicit KeptRecordFormatter(char delimiter) : record_(delimiter) {}
  void format(std::span<const std::string_view> cells, std::string& out) override {
    record_.begin();
    for (std::string_view cell : cells) record_.field(cell);
    record_.end();
    out.append(record_.text());
  }

 private:
  RecordBuilder record_;
};

// A kept row as a compact JSON array of strings, with the ',' before it that the first row
// leaves out.
class StringArrayFormatter final : public KeptRowFormatter {
 public:
  void format(std::span<const std::string_view> cells, std::string& out) override {
    out += ",[";
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k > 0) out += ',';
      cells::append_json_string(out, cells[k]);
    }
    out += ']';
  }
};

// The sheet's rows as one JSON array, written row by row.
Status write_sheet_rows_json(const SheetRows& sheet, BufferedOutput& out) {
  // Rows gather here and go out once a buffer's worth is reached, so memory stays at about one
  // buffer plus a row. Two rows holding a and b give [["a"],["b"]], and no rows give [].
  std::string text = "[";
  bool first = true;
  const KeptFormatterFactory make = [] { return std::make_unique<StringArrayFormatter>(); };
  auto visited =
      sheet.for_each_kept_formatted(make, [&](const KeptRow&, std::string_view row) -> Status {
        // Only the comma goes; the row's own bracket stays.
        if (first) row.remove_prefix(1);
        first = false;
        text.append(row);
        if (text.size() < BufferedOutput::kBufferSize) return {};
        // The status is held across the clear, so that the next rows start from an empty text.
        Status written = out.write(text);
        text.clear();
        return written;
      });
  if (!visited) return visited;
  text += ']';
  return out.write(text);
}

}  // namespace

std::unique_ptr<BatchWriter> make_delimited_batch_writer(BatchContext& ctx) {
  return std::make_unique<DelimitedBatchWriter>(ctx.out, delimiter_of(ctx.format));
}

std::unique_ptr<BatchWriter> make_json_batch_writer(BatchContext& ctx) {
  return std::make_unique<JsonBatchWriter>(ctx.out);
}

Status write_delimited_sheets(SheetsContext& ctx) {
  auto opened = open_text_output(ctx);
  if (!opened) return fail(std::move(opened.error()));
  BufferedOutput* out = *opened;
  const char delimiter = delimiter_of(ctx.format);
  const KeptFormatterFactory make = [delimiter] {
    return std::make_unique<KeptRecordFormatter>(delimiter);
  };
  const bool several = ctx.sheets.size() >= 2;
  for (const SheetRows& sheet : ctx.sheets) {
    auto visited =
        sheet.for_each_kept_formatted(make, [&](const KeptRow&, std::string_view row) -> Status {
          ctx.progress.row();
          return out->write(row);
        });
    if (!visited) return visited;
    // The separator is a record of one empty field, written after the last sheet too.
    if (several) (void)out->write("\"\"\n");  // a failure here shows at the final flush
  }
  return out->close();
}

Status write_json_sheets(SheetsContext& ctx) {
  auto opened = open_text_output(ctx);
  if (!opened) return fail(std::move(opened.error()));
  BufferedOutput* out = *opened;
  // A single sheet is written as a bare array without its name; with no sheets the object below is
  // left empty.
  if (ctx.sheets.size() == 1) {
    const SheetRows& sheet = ctx.sheets.front();
    ctx.progress.report(static_cast<std::uint32_t>(sheet.kept_rows));
    if (auto st = write_sheet_rows_json(sheet, *out); !st) return st;
    return out->close();
  }
  if (auto st = out->write("{\n"); !st) return st;
  std::uint32_t kept_so_far = 0;
  for (std::size_t i = 0; i < ctx.sheets.size(); ++i) {
    const SheetRows& sheet = ctx.sheets[i];
    kept_so_far += static_cast<std::uint32_t>(sheet.kept_rows);
    // Reports the running total before the sheet is written: sheets of 3 and 4 rows report 3, then
    // 7.
    ctx.progress.report(kept_so_far);
    std::string member = "  ";
    cells::append_json_string(member, sheet.sheet->name);
    member += ": ";
    if (auto st = out->write(member); !st) return st;
    if (auto st = write_sheet_rows_json(sheet, *out); !st) return st;
    // JSON allows no trailing comma, so the last member is followed by a line break alone.
    if (auto st = out->write(i + 1 < ctx.sheets.size() ? ",\n" : "\n"); !st) return st;
  }
  if (auto st = out->write("}"); !st) return st;
  return out->close();
}

}  // namespace ll::exports
