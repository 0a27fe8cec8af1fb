/*
 * Writes fixed-width dBase tables in which every column is text. Widths must be known before the
 * first record, because the header and its descriptors come first, so the batch writer measures
 * all sources in setup and the sheet writer uses the longest lengths already counted. Both then
 * start a Table on the first row, append one padded record per row and call complete, which adds
 * the end marker and patches the record count into the header.
 */
#include "export/writers/dbf.hpp"

#include <chrono>
#include <fstream>

#include <fmt/format.h>

#include "cells/text.hpp"

namespace ll::exports {
namespace dbf {
namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kMaxNameBytes = 11;
constexpr std::size_t kMaxLength16 = 65535;

void put_u16(std::string& out, std::size_t offset, std::size_t v) {
  out[offset] = static_cast<char>(v & 0xFF);
  out[offset + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put_u32(char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::size_t record_length(std::span<const Field> fields) {
  std::size_t n = 1;  // the deletion flag
  for (const Field& f : fields) n += f.length;
  return n;
}

// Fixed part, one descriptor per field and the terminator byte: two fields give 32 + 64 + 1 = 97.
std::size_t header_length(std::size_t fields) { return kHeaderSize + kDescriptorSize * fields + 1; }

std::string header_bytes(std::span<const Field> fields) {
  std::string out(header_length(fields.size()), '\0');
  // System clock time floored to days is the UTC date, which can differ from the local one. The
  // year is stored as years since 1900, so 2025 becomes 125.
  const auto today = std::chrono::year_month_day(
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
  out[0] = 0x03;  // plain dBase, no memo
  out[1] = static_cast<char>((static_cast<int>(today.year()) - 1900) & 0xFF);
  out[2] = static_cast<char>(static_cast<unsigned>(today.month()));
  out[3] = static_cast<char>(static_cast<unsigned>(today.day()));
  // Bytes 4-7 hold the record count, rewritten when the table is completed. Byte 29 (the
  // language mark) stays 0: the texts are UTF-8.
  put_u16(out, 8, out.size());
  put_u16(out, 10, record_length(fields));
  // Field data begins after the deletion flag, hence 1: fields of 5 and 10 bytes lie at 1 and 6.
  std::size_t displacement = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t at = kHeaderSize + kDescriptorSize * i;
    // Replacing exactly the name's own length keeps the buffer size and leaves zeros as padding. A
    // name past 11 bytes would run into the type byte at offset 11, which check_fields prevents.
    out.replace(at, fields[i].name.size(), fields[i].name);
    out[at + 11] = 'C';
    put_u32(out.data() + at + 12, static_cast<std::uint32_t>(displacement));
    out[at + 16] = static_cast<char>(fields[i].length);
    displacement += fields[i].length;
  }
  out.back() = 0x0D;
  return out;
}

}  // namespace

std::string field_name(std::size_t position) { return "Col" + std::to_string(position); }

Status check_fields(std::span<const Field> fields) {
  if (fields.empty())
    return fail("DBF error: a table needs at least one field, and every row is empty");
  // With 32-byte descriptors the limit works out at (65535 - 33) / 32 = 2046 fields, whose header
  // is 65505 bytes; 2047 would need 65537.
  if (header_length(fields.size()) > kMaxLength16) {
    return fail(fmt::format("DBF error: {} fields are more than a table can hold (at most {})",
                            fields.size(), (kMaxLength16 - kHeaderSize - 1) / kDescriptorSize));
  }
  if (const std::size_t n = record_length(fields); n > kMaxLength16) {
    return fail(
        fmt::format("DBF error: a record of {} bytes is longer than a table allows (at most {})", n,
                    kMaxLength16));
  }
  for (const Field& f : fields) {
    if (f.name.size() > kMaxNameBytes) {
      return fail(fmt::format("DBF error: the field name {} is longer than {} bytes", f.name,
                              kMaxNameBytes));
    }
  }
  return {};
}

std::expected<std::unique_ptr<Table>, std::string> Table::start(const std::filesystem::path& path,
                                                                std::vector<Field> fields) {
  // Checked before the file is created, so refused fields leave an existing file at that path
  // untouched.
  if (auto st = check_fields(fields); !st) return std::unexpected(std::move(st.error()));
  auto out = BufferedOutput::create(path);
  if (!out) return std::unexpected(std::move(out.error()));
  if (auto st = out->write(header_bytes(fields)); !st)
    return std::unexpected(std::move(st.error()));
  return std::unique_ptr<Table>(new Table(path, std::move(fields), std::move(*out)));
}

Table::Table(std::filesystem::path path, std::vector<Field> fields, BufferedOutput out)
    : path_(std::move(path)), fields_(std::move(fields)), out_(std::move(out)) {
  record_.reserve(record_length(fields_));
}

// Last resort for a table dropped early. A failure has nowhere to go from here, so callers that
// need the result call complete themselves.
Table::~Table() { (void)complete(); }

void Table::append_field(std::size_t i, std::string_view text) {
  // The cut text must not exceed the field length, or the padding count below would wrap. For
  // length 5, "ab" gets three blanks.
  const std::string_view kept = cells::cut_at_character(text, fields_[i].length);
  record_.append(kept);
  record_.append(fields_[i].length - kept.size(), ' ');
}

Status Table::write(std::span<const std::string> texts) {
  if (texts.size() < fields_.size()) {
    return fail(
        fmt::format("DBF error: the record has no value for field {}", fields_[texts.size()].name));
  }
  record_.assign(1, ' ');  // not deleted
  for (std::size_t i = 0; i < fields_.size(); ++i) append_field(i, texts[i]);
  if (auto st = out_.write(record_); !st) return st;
  ++records_;
  return {};
}

Status Table::write_padded(std::span<const std::string_view> texts) {
  record_.assign(1, ' ');
  for (std::size_t i = 0; i < fields_.size(); ++i)
    append_field(i, i < texts.size() ? texts[i] : "");
  if (auto st = out_.write(record_); !st) return st;
  ++records_;
  return {};
}

Status Table::complete() {
  if (completed_) return {};
  // Set before any work, so that the destructor does not append a second end marker, even when
  // this call fails.
  completed_ = true;
  Status result = out_.put(0x1A);
  // Closing must precede the reopening below, so that buffered records are in the file before the
  // count is patched. The first error is the one returned.
  if (auto st = out_.close(); !st && result) result = st;
  // The count is known only now; the file was written front to back, so patch it in place.
  std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
  char count[4];
  put_u32(count, records_);
  file.seekp(4);
  file.write(count, 4);
  file.close();
  if (!file && result) result = fail("DBF error: the record count could not be written");
  return result;
}

}  // namespace dbf

namespace {

class DbfBatchWriter final : public BatchWriter {
 public:
  explicit DbfBatchWriter(BatchContext& ctx) : ctx_(ctx) {}

  // Finds the longest text of each column in bytes, starting from 1 so that an empty column still
  // has a width. Texts of 3, 0 and 300 bytes in one column give 3, 3 and then 255, and the warning
  // goes out once, after all sources are measured.
  Status setup() override {
    widths_.clear();
    truncated_ = false;
    const auto measure = [this](std::span<const cells::JsonCell> cells) -> Status {
      if (widths_.size() < cells.size()) widths_.resize(cells.size(), 1);
      for (std::size_t i = 0; i < cells.size(); ++i) {
        scratch_.clear();
        cells::append_json_value_text(scratch_, cells[i]);
        if (scratch_.size() > dbf::kMaxFieldLength) {
          widths_[i] = dbf::kMaxFieldLength;
          truncated_ = true;
        } else if (scratch_.size() > widths_[i]) {
          widths_[i] = static_cast<std::uint8_t>(scratch_.size());
        }
      }
      return {};
    };
    if (auto st = ctx_.measure_sources(measure); !st) return st;
    if (truncated_) {
      std::string payload;
      cells::append_json_string(payload, dbf::kTruncationWarning);
      ctx_.app.emit("log-message", std::move(payload));
    }
    return {};
  }

  Status row(std::string_view, std::span<const cells::JsonCell> cells) override {
    texts_.resize(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      texts_[i].clear();
      cells::append_json_value_text(texts_[i], cells[i]);
    }
    // The first row fixes the number of fields: later rows with fewer cells are refused by
    // Table::write, and extra cells are dropped. With no rows at all, no Table is started.
    if (!table_) {
      std::vector<dbf::Field> fields;
      fields.reserve(cells.size());
      for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::uint8_t length = i < widths_.size() ? widths_[i] : dbf::kMaxFieldLength;
        fields.push_back({dbf::field_name(i), length});
      }
      auto table = dbf::Table::start(path_from_utf8(ctx_.output_path), std::move(fields));
      if (!table) return fail(std::move(table.error()));
      table_ = std::move(*table);
    }
    return table_->write(texts_);
  }

  Status finish() override {
    // The last records, the end marker and the record count are written here: a failure
    // means the table lacks them.
    if (!table_) return {};
    Status st = table_->complete();
    table_.reset();
    return st;
  }

 private:
  BatchContext& ctx_;
  std::vector<std::uint8_t> widths_;
  bool truncated_ = false;
  std::string scratch_;
  std::vector<std::string> texts_;
  std::unique_ptr<dbf::Table> table_;
};

}  // namespace

std::unique_ptr<BatchWriter> make_dbf_batch_writer(BatchContext& ctx) {
  return std::make_unique<DbfBatchWriter>(ctx);
}

Status write_dbf_sheets(SheetsContext& ctx) {
  // The sheets' rows merge into one table, its widths measured by the counting pass.
  std::uint64_t count = 0;
  std::vector<std::uint8_t> widths;
  for (const SheetRows& sheet : ctx.sheets) {
    count += sheet.kept_rows;
    if (widths.size() < sheet.longest.size()) widths.resize(sheet.longest.size(), 1);
    for (std::size_t i = 0; i < sheet.longest.size(); ++i) {
      // Widths merge by maximum: longest lengths {3, 0} and {2, 300, 4} give 3, 255 and 4.
      const std::size_t length = std::min(sheet.longest[i], dbf::kMaxFieldLength);
      if (length > widths[i]) widths[i] = static_cast<std::uint8_t>(length);
    }
  }
  if (count == 0) return {};
  std::vector<dbf::Field> fields;
  fields.reserve(widths.size());
  for (std::size_t i = 0; i < widths.size(); ++i) fields.push_back({dbf::field_name(i), widths[i]});
  // Refused before anything is created.
  if (auto st = dbf::check_fields(fields); !st) return st;

  std::unique_ptr<dbf::Table> table;
  for (const SheetRows& sheet : ctx.sheets) {
    auto visited = sheet.for_each_kept([&](const KeptRow& row) -> Status {
      ctx.progress.row();
      if (!table) {
        // The field list is moved away, so this may run only once; a set table keeps later rows
        // out.
        auto started = dbf::Table::start(path_from_utf8(ctx.output_path), std::move(fields));
        if (!started) return fail(std::move(started.error()));
        table = std::move(*started);
      }
      // Padded, since a row of a narrower sheet has fewer cells than the merged table has fields.
      return table->write_padded(row.cells);
    });
    if (!visited) return visited;
  }
  if (!table) return {};
  return table->complete();
}

}  // namespace ll::exports
