#include "sources/delimited.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cells/text.hpp"

namespace ll::sources {
namespace {

// Large reads keep the system calls few; the buffer grows past this only for a longer record.
constexpr std::size_t kBufferSize = std::size_t{256} << 10;
// Input given in memory is handed over in small pieces, so that records cross the end of
// the data read so far as often as they do when reading a file.
constexpr std::size_t kMemoryPiece = 4096;

enum class Mode : std::uint8_t { RecordStart, FieldStart, Unquoted, Quoted, QuoteInQuoted };

constexpr bool is_break(unsigned char c) { return c == '\r' || c == '\n'; }

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Bytes that end a run of field bytes: a table for the tail and three bytes for the
// 16-byte steps (delimiter, CR, LF outside quotes; quote, CR, LF inside; line breaks
// stop the quoted run only so that lines are counted).
struct Stops {
  std::array<bool, 256> table{};
#if defined(__SSE2__)
  __m128i a, b, c;
#endif
  Stops(unsigned char x, unsigned char y, unsigned char z) {
    table[x] = table[y] = table[z] = true;
#if defined(__SSE2__)
    a = _mm_set1_epi8(static_cast<char>(x));
    b = _mm_set1_epi8(static_cast<char>(y));
    c = _mm_set1_epi8(static_cast<char>(z));
#endif
  }
};

// Index of the first stop byte in p[i, n), or n.
[[gnu::always_inline]] inline std::size_t find_stop(const unsigned char* p, std::size_t i,
                                                    std::size_t n, const Stops& stops) {
#if defined(__SSE2__)
  const __m128i a = stops.a, b = stops.b, c = stops.c;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                               _mm_cmpeq_epi8(v, c));
    if (int mask = _mm_movemask_epi8(hit))
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < n && !stops.table[p[i]]) ++i;
  return i;
}

// Where a field lies in the buffer, relative to the start of its record, and what must be
// done to its raw bytes to get its text.
enum class FieldForm : std::uint8_t {
  Plain,   // the raw bytes as they are
  Quoted,  // one pair of quotes around the text, nothing else: the bytes inside
  Escaped  // doubled quotes, text after the closing quote, or no closing quote: unescaped
};

struct RawField {
  std::uint32_t begin, end;
  FieldForm form;
};

// The fields of the record being read. A vector's push_back is not inlined in the scan
// loop; this one grows out of line and appends in three stores.
class RawFields {
 public:
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] const RawField& operator[](std::size_t i) const { return data_[i]; }
  void clear() { size_ = 0; }
  void push(RawField f) {
    if (size_ == capacity_) [[unlikely]]
      grow();
    data_[size_++] = f;
  }

 private:
  [[gnu::noinline]] void grow() {
    std::size_t cap = std::max<std::size_t>(64, capacity_ * 2);
    auto bigger = std::make_unique_for_overwrite<RawField[]>(cap);
    if (size_) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(RawField));
    data_ = std::move(bigger);
    capacity_ = cap;
  }
  std::unique_ptr<RawField[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

// Unescapes a field that starts with a quote in place (the text is never longer than its
// raw bytes) and returns the length of the text, which starts at p + 1. The bytes left
// over become quotes, so that only ASCII lies between fields.
std::size_t unescape_in_place(char* p, std::size_t n) {
  std::size_t w = 1;
  std::size_t r = 1;
  bool quoted = true;
  while (r < n) {
    char c = p[r];
    if (quoted && c == '"') {
      if (r + 1 < n && p[r + 1] == '"') {
        p[w++] = '"';
        r += 2;
      } else {
        quoted = false;  // after the closing quote, the rest is literal text of the field
        ++r;
      }
      continue;
    }
    p[w++] = c;
    ++r;
  }
  if (w < n) std::memset(p + w, '"', n - w);
  return w - 1;
}

}  // namespace

struct DelimitedReader::State {
  unsigned char delimiter = ',';
  int fd = -1;
  std::string memory;  // the input when reading from memory
  std::size_t memory_pos = 0;

  // buffer[pos, len) is unread; a record being read keeps its bytes from rec_start on, so
  // that its fields can be handed out as views once it is complete.
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::size_t pos = 0, len = 0;
  std::uint64_t base = 0;  // file offset of buffer[0]
  bool started = false;
  std::string sticky_error;  // a record too large to hold ends the reading for good

  std::uint64_t line = 1;
  // Offset just past the last CR, so that the LF of a CRLF is not counted again; no offset
  // matches the initial value (an LF at offset 0 is a line break of its own).
  std::uint64_t after_cr = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t records = 0;
  std::size_t first_count = 0;
  bool have_first = false;
  bool check_utf8 = true;

  RawFields fields;  // of the record being read, kept for its capacity

  Stops stop_unquoted, stop_quoted;

  explicit State(unsigned char delim)
      : delimiter(delim),
        buffer(std::make_unique_for_overwrite<char[]>(kBufferSize)),
        capacity(kBufferSize),
        stop_unquoted(delim, '\r', '\n'),
        stop_quoted('"', '\r', '\n') {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // Reads into buffer[len, capacity); returns the count, 0 at the end.
  std::expected<std::size_t, std::string> read_more() {
    char* dst = buffer.get() + len;
    std::size_t room = capacity - len;
    if (fd < 0) {
      std::size_t n = std::min(std::min(room, kMemoryPiece), memory.size() - memory_pos);
      if (n) std::memcpy(dst, memory.data() + memory_pos, n);
      memory_pos += n;
      len += n;
      return n;
    }
    for (;;) {
      ssize_t n = ::read(fd, dst, room);
      if (n >= 0) {
        len += static_cast<std::size_t>(n);
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) return std::unexpected(system_text(errno));
    }
  }

  // Reads more once buffer[pos, len) is used up, keeping buffer[keep, len) (the record read
  // so far) and moving it to the front. False at the end.
  std::expected<bool, std::string> refill(std::size_t keep) {
    if (keep > 0) {
      std::memmove(buffer.get(), buffer.get() + keep, len - keep);
      base += keep;
      len -= keep;
      pos -= keep;
    }
    if (len == capacity) {
      // The record fills the buffer: double it, up to what the longest record needs.
      std::size_t cap = std::min(capacity * 2, DelimitedReader::kMaxRecordBytes + kBufferSize);
      auto bigger = std::make_unique_for_overwrite<char[]>(cap);
      std::memcpy(bigger.get(), buffer.get(), len);
      buffer = std::move(bigger);
      capacity = cap;
    }
    auto n = read_more();
    if (!n) return std::unexpected(std::move(n.error()));
    return *n > 0;
  }

  // The first bytes, with a byte-order mark skipped.
  std::expected<void, std::string> start() {
    started = true;
    while (len < 3) {
      auto n = read_more();
      if (!n) return std::unexpected(std::move(n.error()));
      if (*n == 0) break;
    }
    if (len >= 3 && std::memcmp(buffer.get(), "\xEF\xBB\xBF", 3) == 0) pos = 3;
    return {};
  }

  void note_break(unsigned char c, std::size_t i) {
    std::uint64_t at = base + i;
    if (c == '\n' && at == after_cr) return;  // the LF of a CRLF
    ++line;
    if (c == '\r') after_cr = at + 1;
  }
};

std::string delimited_utf8_error(const char* base, std::span<const std::uint32_t> spans,
                                 std::uint64_t number, std::uint64_t line, std::uint64_t byte) {
  for (std::size_t k = 0; 2 * k + 1 < spans.size(); ++k) {
    const std::string_view field(base + spans[2 * k], spans[2 * k + 1] - spans[2 * k]);
    std::size_t ok = cells::utf8_valid_up_to(field);
    if (ok == field.size()) continue;
    return fmt::format(
        "CSV parse error: record {} (line {}, field: {}, byte: {}): invalid utf-8: invalid UTF-8 "
        "in field {} near byte "
        "index {}",
        number, line, k + 1, byte, k + 1, ok);
  }
  return {};
}

DelimitedReader::DelimitedReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
DelimitedReader::DelimitedReader(DelimitedReader&&) noexcept = default;
DelimitedReader& DelimitedReader::operator=(DelimitedReader&&) noexcept = default;
DelimitedReader::~DelimitedReader() = default;

std::expected<DelimitedReader, std::string> DelimitedReader::open(const std::filesystem::path& path,
                                                                  const DelimitedOptions& options) {
  auto state = std::make_unique<State>(static_cast<unsigned char>(options.delimiter));
  state->check_utf8 = options.check_utf8;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text(errno));
  state->fd = fd;
  return DelimitedReader(std::move(state));
}

DelimitedReader DelimitedReader::from_bytes(std::string bytes, const DelimitedOptions& options) {
  auto state = std::make_unique<State>(static_cast<unsigned char>(options.delimiter));
  state->check_utf8 = options.check_utf8;
  state->memory = std::move(bytes);
  return DelimitedReader(std::move(state));
}

std::expected<bool, std::string> DelimitedReader::next(DelimitedRecord& record) {
  State& s = *state_;
  assert(s.delimiter != '"' && !is_break(s.delimiter));
  if (!s.sticky_error.empty()) return std::unexpected(s.sticky_error);
  if (!s.started) {
    auto ok = s.start();
    if (!ok) return std::unexpected(std::move(ok.error()));
  }
  RawFields& fields = s.fields;
  fields.clear();

  Mode mode = Mode::RecordStart;
  std::size_t rec_start = 0;    // buffer index of the record's first byte
  std::size_t field_begin = 0;  // buffer index of the field's first raw byte
  bool escaped = false;         // the quoted field needs unescaping
  std::uint64_t rec_byte = 0, rec_line = 0;
  bool too_many_fields = false;
  const unsigned char delim = s.delimiter;

  auto position = [&] {
    return fmt::format("record {} (line: {}, byte: {})", s.records, rec_line, rec_byte);
  };
  auto end_field = [&](std::size_t end, FieldForm form) __attribute__((always_inline)) {
    if (fields.size() < kMaxFields) {
      fields.push({static_cast<std::uint32_t>(field_begin - rec_start),
                   static_cast<std::uint32_t>(end - rec_start), form});
    } else {
      too_many_fields = true;
    }
  };
  // The form of the field if it ended at the current byte.
  auto current_form = [&] {
    if (mode == Mode::Quoted || escaped) return FieldForm::Escaped;
    return mode == Mode::QuoteInQuoted ? FieldForm::Quoted : FieldForm::Plain;
  };
  // The record is buffer[rec_start, rec_end) with its line break left out.
  auto finish = [&](std::size_t rec_end) -> std::expected<bool, std::string> {
    ++s.records;
    if (too_many_fields) {
      return std::unexpected(
          fmt::format("CSV error: {}: record has more than {} fields", position(), kMaxFields));
    }
    if (!s.have_first) {
      s.have_first = true;
      s.first_count = fields.size();
    } else if (fields.size() != s.first_count) {
      return std::unexpected(fmt::format(
          "CSV error: {}: found record with {} fields, but the previous record has {} fields",
          position(), fields.size(), s.first_count));
    }
    char* rec = s.buffer.get() + rec_start;
    // Offsets from the first field's text, which starts after its quote if it has one.
    const std::uint32_t origin = fields[0].begin + (fields[0].form == FieldForm::Plain ? 0 : 1);
    std::vector<std::uint32_t>& out = record.spans_;
    out.resize(2 * fields.size());
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const RawField& f = fields[k];
      std::uint32_t begin = f.begin - origin, end = f.end - origin;
      switch (f.form) {
        case FieldForm::Plain:
          break;
        case FieldForm::Quoted:
          ++begin;
          --end;
          break;
        case FieldForm::Escaped:
          ++begin;
          end =
              begin + static_cast<std::uint32_t>(unescape_in_place(rec + f.begin, f.end - f.begin));
          break;
      }
      out[2 * k] = begin;
      out[2 * k + 1] = end;
    }
    record.block_ = rec + origin;
    record.number_ = s.records;
    record.line_ = rec_line;
    record.byte_ = rec_byte;
    if (s.check_utf8) {
      // Quotes, delimiters, line breaks and the filler of unescaping are ASCII, so when the
      // record's bytes are valid UTF-8 so is every field: one pass instead of one a field.
      std::string_view whole(rec, rec_end - rec_start);
      if (cells::utf8_valid_up_to(whole) != whole.size()) {
        std::string error = delimited_utf8_error(record.block_, out, s.records, rec_line, rec_byte);
        if (!error.empty()) return std::unexpected(std::move(error));
      }
    }
    return true;
  };

  for (;;) {
    if (s.pos == s.len) {
      if (mode != Mode::RecordStart && s.base + s.len - rec_byte > kMaxRecordBytes) {
        ++s.records;
        s.sticky_error = fmt::format("CSV error: {}: record is longer than {} MiB", position(),
                                     kMaxRecordBytes >> 20);
        return std::unexpected(s.sticky_error);
      }
      // Nothing before the record is needed any more; between records, nothing at all.
      auto more = s.refill(mode == Mode::RecordStart ? s.len : rec_start);
      if (!more) return std::unexpected(std::move(more.error()));
      if (mode != Mode::RecordStart) {
        field_begin -= rec_start;
        rec_start = 0;
      }
      if (!*more) {
        if (mode == Mode::RecordStart) {
          record.spans_.clear();
          return false;
        }
        end_field(s.len, current_form());  // a quote still open closes at the end of the input
        return finish(s.len);
      }
    }
    const auto* b = reinterpret_cast<const unsigned char*>(s.buffer.get());
    std::size_t i = s.pos;
    const std::size_t n = s.len;
    switch (mode) {
      case Mode::RecordStart:
        while (i < n && is_break(b[i])) {
          s.note_break(b[i], i);
          ++i;
        }
        if (i < n) {
          rec_start = field_begin = i;
          rec_byte = s.base + i;
          rec_line = s.line;
          mode = Mode::FieldStart;
        }
        break;
      case Mode::FieldStart:
      case Mode::QuoteInQuoted: {
        unsigned char c = b[i];
        const FieldForm form = current_form();
        if (c == '"') {
          if (mode == Mode::QuoteInQuoted) escaped = true;  // a doubled quote
          ++i;
          mode = Mode::Quoted;
        } else if (c == delim) {
          end_field(i, form);
          ++i;
          field_begin = i;
          escaped = false;
          mode = Mode::FieldStart;
        } else if (is_break(c)) {
          end_field(i, form);
          s.note_break(c, i);
          s.pos = i + 1;
          return finish(i);
        } else {
          if (mode == Mode::QuoteInQuoted)
            escaped = true;  // text after the closing quote joins the field
          mode = Mode::Unquoted;
        }
        break;
      }
      case Mode::Unquoted: {
        // Unquoted fields follow each other here without going back to the switch: a plain
        // field costs one scan and no copy.
        for (;;) {
          i = find_stop(b, i, n, s.stop_unquoted);
          if (i == n) break;
          unsigned char c = b[i];
          end_field(i, escaped ? FieldForm::Escaped : FieldForm::Plain);
          if (c != delim) {
            s.note_break(c, i);
            s.pos = i + 1;
            return finish(i);
          }
          ++i;
          field_begin = i;
          escaped = false;
          if (i == n || b[i] == '"') {
            mode = Mode::FieldStart;
            break;
          }
        }
        break;
      }
      case Mode::Quoted: {
        i = find_stop(b, i, n, s.stop_quoted);
        if (i < n) {
          unsigned char c = b[i];
          if (c == '"') {
            mode = Mode::QuoteInQuoted;
          } else {
            s.note_break(c, i);
          }
          ++i;
        }
        break;
      }
    }
    s.pos = i;
  }
}

}  // namespace ll::sources
