// Reads delimited text (CSV, TSV, TXT) one record at a time through a 256 KiB buffer that
// grows only to hold a longer record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ll::sources {

struct DelimitedOptions {
  char delimiter = ',';  // the caller derives it from the file ending
  // Off, next() leaves the UTF-8 check to the caller (delimited_utf8_error), which can then
  // make it on another thread.
  bool check_utf8 = true;
};

// One record. Fields are views into the reader's buffer, valid until the reader reads
// again (into any record) or is destroyed; reading into the same record reuses its storage.
// The fields lie in order inside one block that holds nothing but ASCII between them
// (quotes, delimiters, filler), so the record can be copied, and checked for UTF-8, in one
// piece: block() and spans().
class DelimitedRecord {
 public:
  DelimitedRecord() = default;
  DelimitedRecord(DelimitedRecord&&) noexcept = default;
  DelimitedRecord& operator=(DelimitedRecord&&) noexcept = default;

  [[nodiscard]] std::size_t size() const { return spans_.size() / 2; }
  [[nodiscard]] std::string_view operator[](std::size_t i) const {
    return std::string_view(block_ + spans_[2 * i], spans_[2 * i + 1] - spans_[2 * i]);
  }
  // From the start of the first field to the end of the last.
  [[nodiscard]] std::string_view block() const { return std::string_view(block_, spans_.back()); }
  // Where each field begins and ends in block(): two offsets a field.
  [[nodiscard]] std::span<const std::uint32_t> spans() const { return spans_; }
  // Where the record starts, as error texts give it.
  [[nodiscard]] std::uint64_t number() const { return number_; }
  [[nodiscard]] std::uint64_t line() const { return line_; }
  [[nodiscard]] std::uint64_t byte() const { return byte_; }

 private:
  friend class DelimitedReader;
  const char* block_ = nullptr;
  std::vector<std::uint32_t> spans_;
  std::uint64_t number_ = 0, line_ = 0, byte_ = 0;
};

// The error next() gives for a record with a field that is not valid UTF-8, or an empty
// text when every field is valid; for readers with check_utf8 off. Field k is
// base[spans[2k], spans[2k + 1]).
[[nodiscard]] std::string delimited_utf8_error(const char* base,
                                               std::span<const std::uint32_t> spans,
                                               std::uint64_t number, std::uint64_t line,
                                               std::uint64_t byte);

// Double quotes quote a field and a doubled one inside stands for one quote; a quote inside
// an unquoted field is literal; after a closing quote, text up to the next delimiter joins
// the field ("ab"cd is abcd); a quote still open at the end of the file closes there. CR,
// LF and CRLF end a record; empty lines give no record; a UTF-8 byte-order mark at the
// start is skipped. Every record must have as many fields as the first one and be valid
// UTF-8. Positions in error texts: records, lines and fields count from 1 (lines are
// counted at CR, LF and CRLF, inside quotes too); the byte is the offset in the file of the
// record's first byte; the byte index is the offset inside the field. One thread at a time.
class DelimitedReader {
 public:
  // Records larger than this, or with more fields, are refused rather than held.
  static constexpr std::size_t kMaxRecordBytes = std::size_t{128} << 20;
  static constexpr std::size_t kMaxFields = std::size_t{1} << 20;

  // Fails with the system's error text when the file cannot be opened.
  [[nodiscard]] static std::expected<DelimitedReader, std::string> open(
      const std::filesystem::path& path, const DelimitedOptions& options = {});
  // Reads from memory instead of a file, handed to the buffer 4 KiB at a time so that
  // records cross the end of what was read as often as they do in a file.
  [[nodiscard]] static DelimitedReader from_bytes(std::string bytes,
                                                  const DelimitedOptions& options = {});

  // Reads the next record into `record`: true when one was read, false at the end of the
  // input. Errors, with R, L, B the record's number, line and first byte:
  //   "CSV error: record R (line: L, byte: B): found record with X fields, but the previous
  //    record has Y fields"
  //   "CSV parse error: record R (line L, field: F, byte: B): invalid utf-8: invalid UTF-8
  //    in field F near byte index I"
  //   "CSV error: record R (line: L, byte: B): record is longer than 128 MiB" (or "has more
  //    than 1048576 fields"), and the system's error text when reading fails.
  // After a field-count or UTF-8 error the reader can go on with the next record; an
  // oversized record ends the reading (every later call repeats its error).
  [[nodiscard]] std::expected<bool, std::string> next(DelimitedRecord& record);

  DelimitedReader(DelimitedReader&&) noexcept;
  DelimitedReader& operator=(DelimitedReader&&) noexcept;
  ~DelimitedReader();

 private:
  struct State;  // buffer, positions, counters: in delimited.cpp
  explicit DelimitedReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ll::sources
