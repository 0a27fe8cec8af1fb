#include "sources/delimited.hpp"

#include <fcntl.h>
#include <unistd.h>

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

#include "sources/utf8.hpp"

namespace ll::sources {
namespace {

constexpr std::size_t kBufferSize = 8192;
constexpr std::size_t kSlack = 16;  // readable bytes past every run, for the 16-byte copies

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
[[gnu::always_inline]] inline std::size_t find_stop(const unsigned char* p, std::size_t i, std::size_t n, const Stops& stops) {
#if defined(__SSE2__)
  const __m128i a = stops.a, b = stops.b, c = stops.c;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)), _mm_cmpeq_epi8(v, c));
    if (int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < n && !stops.table[p[i]]) ++i;
  return i;
}

constexpr bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// True when every field is valid UTF-8. Validating the record's bytes as a whole is
// enough when no field starts inside a multi-byte sequence, that is, with a continuation byte.
bool fields_are_utf8(std::string_view bytes, const std::vector<std::uint32_t>& ends) {
  if (detail::utf8_valid_up_to(bytes) != bytes.size()) return false;
  for (std::size_t k = 0; k + 1 < ends.size(); ++k) {
    if (ends[k] < bytes.size() && is_continuation(static_cast<unsigned char>(bytes[ends[k]]))) return false;
  }
  return true;
}

}  // namespace

struct DelimitedReader::State {
  unsigned char delimiter = ',';
  int fd = -1;
  std::string memory;  // the input when reading from memory
  std::size_t memory_pos = 0;

  std::array<char, kBufferSize + kSlack> buffer{};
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

  Stops stop_unquoted, stop_quoted;

  explicit State(unsigned char delim)
      : delimiter(delim), stop_unquoted(delim, '\r', '\n'), stop_quoted('"', '\r', '\n') {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // Reads into buffer[len...]; returns the count, 0 at the end.
  std::expected<std::size_t, std::string> read_more() {
    char* dst = buffer.data() + len;
    std::size_t room = kBufferSize - len;
    if (fd < 0) {
      std::size_t n = std::min(room, memory.size() - memory_pos);
      std::memcpy(dst, memory.data() + memory_pos, n);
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

  // Refills the buffer from its start; false at the end of the input.
  std::expected<bool, std::string> refill() {
    base += len;
    pos = len = 0;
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
    if (len >= 3 && std::memcmp(buffer.data(), "\xEF\xBB\xBF", 3) == 0) pos = 3;
    return {};
  }

  void note_break(unsigned char c, std::size_t i) {
    std::uint64_t at = base + i;
    if (c == '\n' && at == after_cr) return;  // the LF of a CRLF
    ++line;
    if (c == '\r') after_cr = at + 1;
  }
};

void DelimitedRecord::grow(std::size_t need) {
  std::size_t cap = std::max<std::size_t>(capacity_ * 2, std::max<std::size_t>(need, 256));
  auto bigger = std::make_unique_for_overwrite<char[]>(cap);
  if (size_) std::memcpy(bigger.get(), bytes_.get(), size_);
  bytes_ = std::move(bigger);
  capacity_ = cap;
}

void DelimitedRecord::append(const char* p, std::size_t n) {
  if (size_ + n + kSlack > capacity_) grow(size_ + n + kSlack);
  // Fields are short: one fixed-size copy beats a call to memcpy with a variable length.
  if (n <= kSlack) {
    std::memcpy(bytes_.get() + size_, p, kSlack);
  } else {
    std::memcpy(bytes_.get() + size_, p, n);
  }
  size_ += n;
}

void DelimitedRecord::push(char c) {
  if (size_ + 1 + kSlack > capacity_) grow(size_ + 1 + kSlack);
  bytes_[size_++] = c;
}

DelimitedReader::DelimitedReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
DelimitedReader::DelimitedReader(DelimitedReader&&) noexcept = default;
DelimitedReader& DelimitedReader::operator=(DelimitedReader&&) noexcept = default;
DelimitedReader::~DelimitedReader() = default;

std::expected<DelimitedReader, std::string> DelimitedReader::open(const std::filesystem::path& path,
                                                                  const DelimitedOptions& options) {
  auto state = std::make_unique<State>(static_cast<unsigned char>(options.delimiter));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text(errno));
  state->fd = fd;
  return DelimitedReader(std::move(state));
}

DelimitedReader DelimitedReader::from_bytes(std::string bytes, const DelimitedOptions& options) {
  auto state = std::make_unique<State>(static_cast<unsigned char>(options.delimiter));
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
  std::vector<std::uint32_t>& ends = record.ends_;
  record.size_ = 0;
  ends.clear();

  Mode mode = Mode::RecordStart;
  std::uint64_t rec_byte = 0, rec_line = 0;
  bool too_many_fields = false;
  const unsigned char delim = s.delimiter;

  auto position = [&] { return fmt::format("record {} (line: {}, byte: {})", s.records, rec_line, rec_byte); };
  auto end_field = [&]() __attribute__((always_inline)) {
    if (ends.size() < kMaxFields) {
      ends.push_back(static_cast<std::uint32_t>(record.size_));
    } else {
      too_many_fields = true;
    }
  };
  auto finish = [&]() -> std::expected<bool, std::string> {
    ++s.records;
    if (too_many_fields) {
      return std::unexpected(fmt::format("CSV error: {}: record has more than {} fields", position(), kMaxFields));
    }
    if (!s.have_first) {
      s.have_first = true;
      s.first_count = ends.size();
    } else if (ends.size() != s.first_count) {
      return std::unexpected(fmt::format("CSV error: {}: found record with {} fields, but the previous record has {} fields",
                                         position(), ends.size(), s.first_count));
    }
    if (!fields_are_utf8(record.bytes(), ends)) {
      for (std::size_t k = 0; k < record.size(); ++k) {
        std::string_view field = record[k];
        std::size_t valid = detail::utf8_valid_up_to(field);
        if (valid == field.size()) continue;
        return std::unexpected(fmt::format(
            "CSV parse error: record {} (line {}, field: {}, byte: {}): invalid utf-8: invalid UTF-8 in field {} near "
            "byte index {}",
            s.records, rec_line, k + 1, rec_byte, k + 1, valid));
      }
    }
    return true;
  };

  for (;;) {
    if (s.pos == s.len) {
      if (mode != Mode::RecordStart && s.base + s.len - rec_byte > kMaxRecordBytes) {
        ++s.records;
        s.sticky_error = fmt::format("CSV error: {}: record is longer than {} MiB", position(), kMaxRecordBytes >> 20);
        return std::unexpected(s.sticky_error);
      }
      auto more = s.refill();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        if (mode == Mode::RecordStart) return false;
        end_field();  // a quote still open closes at the end of the input
        return finish();
      }
    }
    const auto* b = reinterpret_cast<const unsigned char*>(s.buffer.data());
    const char* chars = s.buffer.data();
    std::size_t i = s.pos;
    const std::size_t n = s.len;
    switch (mode) {
      case Mode::RecordStart:
        while (i < n && is_break(b[i])) {
          s.note_break(b[i], i);
          ++i;
        }
        if (i < n) {
          rec_byte = s.base + i;
          rec_line = s.line;
          mode = Mode::FieldStart;
        }
        break;
      case Mode::FieldStart:
      case Mode::QuoteInQuoted: {
        unsigned char c = b[i];
        if (c == '"') {
          if (mode == Mode::QuoteInQuoted) record.push('"');  // a doubled quote
          ++i;
          mode = Mode::Quoted;
        } else if (c == delim) {
          ++i;
          end_field();
          mode = Mode::FieldStart;
        } else if (is_break(c)) {
          end_field();
          s.note_break(c, i);
          s.pos = i + 1;
          return finish();
        } else {
          mode = Mode::Unquoted;  // after a closing quote, the text joins the field
        }
        break;
      }
      case Mode::Unquoted:
        // Unquoted fields follow each other here without going back to the switch: the
        // common case of plain fields costs one scan and one copy each.
        for (;;) {
          std::size_t j = find_stop(b, i, n, s.stop_unquoted);
          record.append(chars + i, j - i);
          i = j;
          if (i == n) break;
          unsigned char c = b[i++];
          end_field();
          if (c != delim) {
            s.note_break(c, i - 1);
            s.pos = i;
            return finish();
          }
          if (i == n || b[i] == '"') {
            mode = Mode::FieldStart;
            break;
          }
        }
        break;
      case Mode::Quoted: {
        std::size_t j = find_stop(b, i, n, s.stop_quoted);
        record.append(chars + i, j - i);
        i = j;
        if (i < n) {
          unsigned char c = b[i];
          if (c == '"') {
            mode = Mode::QuoteInQuoted;
          } else {
            record.push(static_cast<char>(c));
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
