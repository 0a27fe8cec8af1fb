#include "export/preview_window.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include "export/output.hpp"
#include "sources/sources.hpp"
#include "sources/xlsx/workbook.hpp"

namespace ll::exports {

std::string page_number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0) return "0";  // negative zero too
  // Whole numbers below 2^53 are their integer digits: the common case, and no digit search.
  if (std::abs(v) < 9007199254740992.0 && std::trunc(v) == v)
    return std::to_string(static_cast<std::int64_t>(v));
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // sci: [-]d[.ddd]e[+-]xx
  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out += '-';
    pos = 1;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // the value is 0.digits * 10^n
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::string page_cell_text(const cells::JsonCell& cell) {
  struct Visit {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    // The page holds every number as a 64-bit float.
    std::string operator()(std::int64_t i) const {
      return page_number_text(static_cast<double>(i));
    }
    std::string operator()(std::uint64_t u) const {
      return page_number_text(static_cast<double>(u));
    }
    std::string operator()(double d) const { return page_number_text(d); }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visit{}, cell);
}

namespace {

using ColumnMap = std::vector<std::optional<std::uint64_t>>;

// The page text of a source cell into `out`, reusing its storage.
void assign_page_text(std::string& out, const cells::JsonCell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    out.assign(*text);
  } else {
    out = page_cell_text(cell);
  }
}

// A row past the window in the page's columns, into `out` (its strings reused from row to
// row): through the map when the page sent one (an inserted column, or one the row is too
// short for, gives ""), else as it is.
void page_texts(std::span<const cells::JsonCell> row, const std::optional<ColumnMap>& map,
                std::vector<std::string>& out) {
  if (!map) {
    out.resize(row.size());
    for (std::size_t k = 0; k < row.size(); ++k) assign_page_text(out[k], row[k]);
    return;
  }
  out.resize(map->size());
  for (std::size_t k = 0; k < map->size(); ++k) {
    const std::optional<std::uint64_t>& from = (*map)[k];
    if (!from || *from >= row.size()) {
      out[k].clear();
    } else {
      assign_page_text(out[k], row[*from]);
    }
  }
}

Status tail_error(std::string_view path, const std::string& cause) {
  return fail("Failed to read the rows past the preview from " + std::string(path) + ": " + cause);
}

// A map entry past the source's width would leave the column empty in every row past the
// window: the page and the source disagree, which is reported rather than written.
Status check_map_width(const MultiSheetData& sheet, std::uint64_t source_width,
                       std::string_view path) {
  if (!sheet.sourceColumns) return {};
  for (std::size_t k = 0; k < sheet.sourceColumns->size(); ++k) {
    const std::optional<std::uint64_t>& from = (*sheet.sourceColumns)[k];
    if (!from || *from < source_width) continue;
    return tail_error(path, "sheet \"" + sheet.name + "\": sourceColumns[" + std::to_string(k) +
                                "] names source column " + std::to_string(*from) +
                                ", but the source has " + std::to_string(source_width) +
                                " columns, so page column " + std::to_string(k) +
                                " would be empty past the preview");
  }
  return {};
}

// What identifies the file between passes.
struct FileStamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written;
  bool operator==(const FileStamp&) const = default;
};

std::expected<FileStamp, std::string> stamp_of(const std::filesystem::path& path) {
  std::error_code ec;
  FileStamp stamp;
  stamp.size = std::filesystem::file_size(path, ec);
  if (!ec) stamp.written = std::filesystem::last_write_time(path, ec);
  if (ec) return std::unexpected(ec.message());
  return stamp;
}

constexpr std::string_view kChanged = "the file changed while it was exported";

}  // namespace

bool columns_as_in_source(const MultiSheetData& sheet, std::uint64_t width) {
  if (!sheet.sourceColumns) return true;
  const ColumnMap& map = *sheet.sourceColumns;
  if (map.size() != width) return false;
  for (std::size_t k = 0; k < map.size(); ++k) {
    if (map[k] != k) return false;
  }
  return true;
}

// The page texts of a delimited source's rows, and the bytes made of them when asked, made
// on the stream's workers; the rows reach `deliver` in file order.
class PageTextBatches final : public sources::BatchConsumer {
 public:
  using Deliver =
      std::function<Status(std::span<const cells::JsonCell> row,
                           const std::vector<std::string>& texts, std::string_view bytes)>;
  PageTextBatches(const std::optional<ColumnMap>& map, std::size_t slots,
                  const TailBytesFactory* make, Deliver deliver)
      : map_(map), slots_(slots), deliver_(std::move(deliver)) {
    if (make == nullptr) return;
    for (Slot& slot : slots_) slot.bytes = (*make)();
  }

  Status work(const sources::RowBatch& batch) override {
    Slot& slot = slots_[batch.slot];
    if (slot.texts.size() < batch.rows) slot.texts.resize(batch.rows);
    slot.out.clear();
    slot.ends.clear();
    for (std::size_t i = 0; i < batch.rows; ++i) {
      page_texts(batch.row(i), map_, slot.texts[i]);
      if (!slot.bytes) continue;
      slot.bytes->make(slot.texts[i], slot.out);
      slot.ends.push_back(slot.out.size());
    }
    return {};
  }
  Status ordered(const sources::RowBatch& batch) override {
    const Slot& slot = slots_[batch.slot];
    std::size_t begin = 0;
    for (std::size_t i = 0; i < batch.rows; ++i) {
      std::string_view bytes;
      if (slot.bytes) {
        bytes = std::string_view(slot.out).substr(begin, slot.ends[i] - begin);
        begin = slot.ends[i];
      }
      if (Status st = deliver_(batch.row(i), slot.texts[i], bytes); !st) return st;
    }
    return {};
  }

 private:
  struct Slot {
    std::vector<std::vector<std::string>> texts;  // by row
    std::unique_ptr<TailRowBytes> bytes;          // none: no bytes asked for
    std::string out;                              // the rows' bytes, one after another
    std::vector<std::size_t> ends;                // where each row's bytes end in `out`
  };
  const std::optional<ColumnMap>& map_;
  std::vector<Slot> slots_;
  Deliver deliver_;
};

struct SourceTails::State {
  struct Tail {
    std::optional<std::size_t> book_sheet;  // none: the delimited source's one sheet
    sources::xlsx::Range range;
    bool counted = false;
    bool none = false;  // the first pass found no rows past the window
    std::uint64_t rows = 0;
  };

  std::span<const MultiSheetData> sheets;
  std::string path;
  sources::SourceKind kind = sources::SourceKind::None;
  std::optional<sources::xlsx::Workbook> book;
  std::vector<std::optional<Tail>> tails;  // by page sheet
  std::optional<FileStamp> stamp;          // taken by the first pass
  std::vector<std::string> texts;
  cells::JsonRow json;
  sources::StreamTuning tuning;

  void match_sheets() {
    tails.resize(sheets.size());
    const auto first_named = [&](std::string_view name) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i].name == name) return i;
      }
      return std::nullopt;
    };
    kind = sources::source_type(path).kind;
    if (kind == sources::SourceKind::Delimited) {
      if (auto i = first_named("Data")) tails[*i] = Tail{};
    } else if (kind == sources::SourceKind::Workbook) {
      auto opened = sources::xlsx::Workbook::open(path_from_utf8(path));
      if (!opened) return;  // the page's rows are all that could be read
      book.emplace(std::move(*opened));
      const std::vector<std::string>& names = book->sheet_names();
      for (std::size_t index = 0; index < names.size(); ++index) {
        auto i = first_named(names[index]);
        if (i && !tails[*i]) {
          tails[*i] = Tail{};
          tails[*i]->book_sheet = index;
        }
      }
    }
  }

  // Every pass after the first sees the file the first one counted.
  Status check_stamp() {
    auto now = stamp_of(path_from_utf8(path));
    if (!stamp) {
      if (now) stamp = *now;
      return {};
    }
    if (!now) return tail_error(path, now.error());
    if (*now != *stamp) return tail_error(path, std::string(kChanged));
    return {};
  }

  // Exactly one way of visiting: page texts through the map, the same with bytes made of
  // them, or the source's cells.
  struct Visit {
    const TailRowFn* fn = nullptr;
    const RawTailRowFn* raw_fn = nullptr;
    const TailBytesFactory* make = nullptr;
    const TailBytesRowFn* bytes_fn = nullptr;
  };

  Status read(std::size_t sheet, Tail& tail, const Visit& visit) {
    const TailRowFn* fn = visit.fn;
    const RawTailRowFn* raw_fn = visit.raw_fn;
    const MultiSheetData& page = sheets[sheet];
    const bool first = !tail.counted;
    if (auto st = check_stamp(); !st) return st;
    std::uint64_t position = 0;
    std::uint64_t width = 0;
    std::optional<Status> consumer_error;
    // The bytes made here when no worker made them.
    std::unique_ptr<TailRowBytes> own_bytes;
    if (visit.make != nullptr) own_bytes = (*visit.make)();
    std::string own_out;
    // `made`: the row's page texts (and bytes) when a worker has made them already.
    const auto deliver = [&](std::span<const cells::JsonCell> row,
                             const std::vector<std::string>* made,
                             std::string_view bytes) -> Status {
      width = std::max<std::uint64_t>(width, row.size());
      if (position++ < kPreviewWindow) return {};
      Status st;
      if (raw_fn != nullptr) {
        st = (*raw_fn)(row);
      } else {
        if (made == nullptr) {
          page_texts(row, page.sourceColumns, texts);
          made = &texts;
          if (own_bytes) {
            own_out.clear();
            own_bytes->make(texts, own_out);
            bytes = own_out;
          }
        }
        st = visit.bytes_fn != nullptr ? (*visit.bytes_fn)(*made, bytes) : (*fn)(*made);
      }
      if (!st) consumer_error = st;
      return st;
    };

    Status st;
    if (!tail.book_sheet && raw_fn != nullptr) {
      const sources::RowConsumer consume = [&](std::string_view,
                                               std::span<const cells::JsonCell> row) {
        return deliver(row, nullptr, {});
      };
      // Display texts cost no number parsing, and are empty exactly where typed cells are.
      st = sources::stream_source_rows(path, consume, true);
    } else if (!tail.book_sheet) {
      PageTextBatches batches(
          page.sourceColumns, sources::batch_slots(tuning), visit.make,
          [&](std::span<const cells::JsonCell> row, const std::vector<std::string>& made,
              std::string_view bytes) { return deliver(row, &made, bytes); });
      st = sources::stream_source_batches(path, batches, false, tuning);
    } else {
      const std::size_t index = *tail.book_sheet;
      if (first) {
        auto range = book->used_range(index);
        if (!range || range->rows() <= kPreviewWindow) {
          tail.counted = tail.none = true;
          return {};
        }
        tail.range = *range;
        if (auto checked = check_map_width(page, range->cols(), path); !checked) return checked;
      }
      const auto sink = [&](std::span<const cells::CellValue> values,
                            std::span<const std::uint32_t>) -> Status {
        // The window's rows are only counted past: converting them would be wasted work.
        if (position < kPreviewWindow) {
          ++position;
          return {};
        }
        cells::cells_to_json_values(values, json);
        return deliver(json, nullptr, {});
      };
      st = book->read_rows(index, tail.range, tail.range.rows(), sink);
    }
    if (consumer_error) return *consumer_error;
    const std::uint64_t past = position > kPreviewWindow ? position - kPreviewWindow : 0;
    if (first) {
      tail.counted = true;
      if (!st && past == 0) {
        tail.none = true;  // failed before the window was passed
        return {};
      }
      if (!st) return tail_error(path, st.error());
      tail.rows = past;
      tail.none = past == 0;
      if (!tail.book_sheet && past > 0) return check_map_width(page, width, path);
      return {};
    }
    if (!st) return tail_error(path, st.error());
    if (past != tail.rows) return tail_error(path, std::string(kChanged));
    return {};
  }

  // A page sheet with no source sheet, or whose first pass found no rows past the window,
  // is not read again.
  Status visit_rows(std::size_t sheet, const Visit& visit) {
    if (sheet >= tails.size() || !tails[sheet]) return {};
    Tail& tail = *tails[sheet];
    if (tail.counted && tail.none) return {};
    return read(sheet, tail, visit);
  }
};

SourceTails::SourceTails(std::span<const MultiSheetData> sheets, std::string source_path,
                         const sources::StreamTuning& tuning)
    : state_(std::make_unique<State>()) {
  state_->tuning = tuning;
  state_->sheets = sheets;
  state_->path = std::move(source_path);
  state_->match_sheets();
}

SourceTails::SourceTails(SourceTails&&) noexcept = default;
SourceTails& SourceTails::operator=(SourceTails&&) noexcept = default;
SourceTails::~SourceTails() = default;

Status SourceTails::for_each(std::size_t sheet, const TailRowFn& fn) {
  return state_->visit_rows(sheet, {.fn = &fn});
}

Status SourceTails::for_each_raw(std::size_t sheet, const RawTailRowFn& fn) {
  return state_->visit_rows(sheet, {.raw_fn = &fn});
}

Status SourceTails::for_each_with_bytes(std::size_t sheet, const TailBytesFactory& make,
                                        const TailBytesRowFn& fn) {
  return state_->visit_rows(sheet, {.make = &make, .bytes_fn = &fn});
}

}  // namespace ll::exports
