/*
 * Collects rows column by column, infers a type for each column and hands the result over as a
 * Table. Each arriving cell first adds its kind to the field's `seen` bits, then is stored under
 * its row number, with gaps left for nulls. When a field mixes kinds that have no common type, the
 * builder stops storing values and only tracks what the error message needs. finish() picks one
 * error, or turns the bits into column types, pads the columns to the full row count and moves
 * them out.
 */
#include "export/writers/columnar/columnar_table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace ll::exports::columnar {

namespace {

// Kinds of value met in one field, combined as bits: an integer and a float give 2 | 4 = 6, which
// becomes a Float64 column.
enum Seen : std::uint8_t { kBool = 1, kInt = 2, kFloat = 4, kText = 8 };

// Means "no such row"; 0 cannot serve, because it is the first row.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

bool key_less(std::size_t a, std::size_t b) {
  // "col" + decimal: byte-wise order of the keys is the byte-wise order of the digits.
  return std::to_string(a) < std::to_string(b);
}

// Expects a boolean or a number: first_other, its source, is set for neither null nor text.
std::string describe_value(const cells::JsonCell& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "the boolean true" : "the boolean false";
  std::string out = "the number ";
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    out += std::to_string(*i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    out += std::to_string(*u);
  } else if (const auto* d = std::get_if<double>(&v)) {
    cells::append_json_number(out, *d);
  }
  return out;
}

}  // namespace

std::string column_name(std::size_t position) { return "col" + std::to_string(position); }

// One field while rows arrive. Values are stored in the form the field's type needs so far;
// a later value may widen an integer field to floating point (converted in place).
struct TableBuilder::Pending {
  std::uint8_t seen = 0;
  std::uint64_t values = 0;               // non-null values
  std::uint64_t first_other_row = kNone;  // first value that is not text (0-based row)
  cells::JsonCell first_other;
  // Like the vectors below, this reaches only as far as the last row with a value; finish() adds
  // the trailing nulls.
  std::vector<std::uint8_t> valid;
  std::vector<std::uint64_t> slots;
  std::vector<std::uint32_t> lengths;
  std::string text;

  void set_valid(std::uint64_t row) {
    const std::size_t byte = static_cast<std::size_t>(row >> 3);
    if (valid.size() <= byte) valid.resize(byte + 1, 0);
    valid[byte] = static_cast<std::uint8_t>(valid[byte] | (1u << (row & 7)));
  }
  // Rows must come in ascending order, one value per row at most. The resize fills skipped null
  // rows with 0 so that the index stays the row number: a first value at row 3 gives 0, 0, 0, v.
  void put_slot(std::uint64_t row, std::uint64_t v) {
    slots.resize(static_cast<std::size_t>(row), 0);
    slots.push_back(v);
  }
  // Null rows get length 0 and add nothing to `text`, so a text's position is the sum of the
  // lengths before it.
  void put_text(std::uint64_t row, std::string_view s) {
    lengths.resize(static_cast<std::size_t>(row), 0);
    lengths.push_back(static_cast<std::uint32_t>(s.size()));
    text.append(s);
  }
  // A field that holds text and anything else, or booleans and numbers, is text and fails.
  [[nodiscard]] bool fails() const {
    return (seen & kText) ? seen != kText : (seen & kBool) && seen != kBool;
  }
  void drop_values() {
    valid = {};
    slots = {};
    lengths = {};
    text = {};
  }
};

// These members are defined here, where Pending is complete; the vector of Pending cannot be
// destroyed or moved without that.
TableBuilder::TableBuilder() = default;
TableBuilder::~TableBuilder() = default;
TableBuilder::TableBuilder(TableBuilder&&) noexcept = default;
TableBuilder& TableBuilder::operator=(TableBuilder&&) noexcept = default;

// Makes room for cell positions up to n - 1. Only the new keys are sorted, so fields met earlier
// keep their place: a row of 2 cells followed by one of 12 gives 0, 1, then 10, 11, 2, 3 and so on
// to 9.
void TableBuilder::add_keys(std::size_t n) {
  const std::size_t known = pending_.size();
  if (n <= known) return;
  pending_.resize(n);
  const auto first_new = order_.size();
  for (std::size_t k = known; k < n; ++k) order_.push_back(k);
  std::sort(order_.begin() + static_cast<std::ptrdiff_t>(first_new), order_.end(), key_less);
}

void TableBuilder::put_text(Pending& p, std::uint64_t row, std::size_t pos, std::string_view s) {
  if (s.size() > std::numeric_limits<std::uint32_t>::max()) {
    // No format can store it; the row keeps an empty text until finish() refuses the table.
    if (oversize_row_ == 0) {
      oversize_row_ = row + 1;
      oversize_pos_ = pos;
      oversize_bytes_ = s.size();
    }
    s = {};
  }
  p.put_text(row, s);
}

// `seen` and `first_other` survive and go on being updated, since finish() builds its message from
// them.
void TableBuilder::mark_failed() {
  // The export will end with the decoding error, so nothing more is worth keeping.
  failed_ = true;
  for (Pending& p : pending_) p.drop_values();
}

// Classifies each cell, then stores it in the form the field needs at that moment. Fields past the
// end of a short row are not touched, which makes them null in this row.
void TableBuilder::append_row(std::span<const cells::JsonCell> cells) {
  add_keys(cells.size());
  const std::uint64_t row = rows_++;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const cells::JsonCell& cell = cells[k];
    if (std::holds_alternative<std::monostate>(cell)) continue;
    Pending& p = pending_[k];
    // Kept from before this cell, to tell the first float in an integer field from later ones.
    const std::uint8_t before = p.seen;
    std::uint64_t int_slot = 0;  // for an integer or a boolean
    double number = 0;           // the value read as a number
    if (std::holds_alternative<std::string>(cell)) {
      p.seen |= kText;
    } else if (const bool* b = std::get_if<bool>(&cell)) {
      p.seen |= kBool;
      int_slot = *b ? 1 : 0;
    } else if (const auto* i = std::get_if<std::int64_t>(&cell)) {
      p.seen |= kInt;
      int_slot = static_cast<std::uint64_t>(*i);
      // Used if the field is floating point by now; integers beyond 2^53 may be rounded.
      number = static_cast<double>(*i);
    } else if (const auto* u = std::get_if<std::uint64_t>(&cell)) {
      // Past the signed range an integer can only be read as a floating-point number.
      const bool fits = *u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      // 9223372036854775807 still counts as an integer, while 9223372036854775808 turns the field
      // into floating point.
      p.seen |= fits ? kInt : kFloat;
      int_slot = *u;
      number = static_cast<double>(*u);
    } else {
      number = std::get<double>(cell);
      p.seen |= kFloat;
      // Comes before the `failed_` test below, so such a number is noted even after storing has
      // stopped; finish() reports it ahead of the other errors.
      if (!std::isfinite(number) && nonfinite_row_ == 0) {
        nonfinite_row_ = row + 1;
        nonfinite_pos_ = k;
        nonfinite_value_ = number;
      }
    }
    if (p.first_other_row == kNone && !std::holds_alternative<std::string>(cell)) {
      p.first_other_row = row;
      p.first_other = cell;
    }
    ++p.values;
    if (!failed_ && p.fails()) mark_failed();
    if (failed_) continue;

    // Past the failure test a field holds text alone, booleans alone, or integers and floats.
    if (p.seen == kText) {
      put_text(p, row, k, std::get<std::string>(cell));
    } else if (p.seen & kFloat) {
      // True once per field at most. For 1, null, 2.5 the slot of row 0 changes from the integer 1
      // to the bits of 1.0, row 1 stays 0, and 2.5 is stored below.
      if ((before & kInt) && !(before & kFloat)) {
        // The integers kept so far move to floating point with the first float.
        for (std::size_t r = 0; r < p.slots.size(); ++r) {
          if ((p.valid[r >> 3] >> (r & 7)) & 1) {
            p.slots[r] = std::bit_cast<std::uint64_t>(
                static_cast<double>(static_cast<std::int64_t>(p.slots[r])));
          }
        }
      }
      p.put_slot(row, std::bit_cast<std::uint64_t>(number));
    } else {
      p.put_slot(row, int_slot);
    }
    p.set_valid(row);
  }
}

template <class Text>
void TableBuilder::append_texts(std::span<const Text> cells, std::size_t n) {
  add_keys(n);
  const std::uint64_t row = rows_++;
  for (std::size_t k = 0; k < n; ++k) {
    Pending& p = pending_[k];
    p.seen |= kText;
    ++p.values;
    if (!failed_ && p.fails()) mark_failed();
    if (failed_) continue;
    p.set_valid(row);
    // A cell missing from a short row counts as a value, the empty text, where append_row would
    // leave a null.
    put_text(p, row, k, k < cells.size() ? std::string_view(cells[k]) : std::string_view());
  }
}

void TableBuilder::append_text_row(std::span<const std::string> cells, std::size_t n) {
  append_texts(cells, n);
}
void TableBuilder::append_text_row(std::span<const std::string_view> cells, std::size_t n) {
  append_texts(cells, n);
}

// State is taken out first, so the builder is empty again on the error paths too. A non-finite
// number is reported first, then a text that is too long, then mixed kinds.
std::expected<Table, std::string> TableBuilder::finish() {
  std::vector<Pending> pending = std::exchange(pending_, {});
  std::vector<std::size_t> order = std::exchange(order_, {});
  const std::uint64_t rows = std::exchange(rows_, 0);
  const bool failed = std::exchange(failed_, false);
  const std::uint64_t nonfinite_row = std::exchange(nonfinite_row_, 0);
  const std::uint64_t oversize_row = std::exchange(oversize_row_, 0);

  if (nonfinite_row != 0) {
    return fail("Cannot infer the type of " + column_name(nonfinite_pos_) + ": row " +
                std::to_string(nonfinite_row) + " holds a number that is not finite (" +
                cells::display_number_text(nonfinite_value_) + ")");
  }
  // After a failure the mixed-kinds error below takes precedence over an oversized text.
  if (oversize_row != 0 && !failed) {
    return fail("Cannot decode row " + std::to_string(oversize_row) + ": " +
                column_name(oversize_pos_) + " holds " + std::to_string(oversize_bytes_) +
                " bytes of text, more than one value can hold");
  }
  if (failed) {
    // The first value in row order, then key order, that a text field cannot take.
    const Pending* worst = nullptr;
    std::size_t worst_pos = 0;
    for (std::size_t k : order) {
      const Pending& p = pending[k];
      if (!p.fails()) continue;
      // On the same row the smaller key wins: col10 is named before col2.
      if (!worst || p.first_other_row < worst->first_other_row ||
          (p.first_other_row == worst->first_other_row && key_less(k, worst_pos))) {
        worst = &p;
        worst_pos = k;
      }
    }
    // `worst` is set here: failed_ means that some field fails, and bits in `seen` are never
    // cleared, so it still does.
    return fail("Cannot decode row " + std::to_string(worst->first_other_row + 1) + ": " +
                column_name(worst_pos) + " is a text column and " +
                describe_value(worst->first_other) + " is not text");
  }

  Table table;
  table.rows = rows;
  table.columns.reserve(order.size());
  const auto n = static_cast<std::size_t>(rows);
  for (std::size_t k : order) {
    Pending& p = pending[k];
    Column c;
    c.name = column_name(k);
    c.null_count = rows - p.values;
    switch (p.seen) {
      case 0:
        c.type = ColumnType::Null;
        break;
      case kBool:
        c.type = ColumnType::Boolean;
        break;
      case kInt:
        c.type = ColumnType::Int64;
        break;
      case kText:
        c.type = ColumnType::Utf8;
        break;
      // Floats, alone or with integers; the other mixtures have returned above.
      default:
        c.type = ColumnType::Float64;
        break;
    }
    // One bit per row, rounded up: 10 rows need 2 bytes. Added bytes are 0, so trailing rows read
    // as null.
    p.valid.resize((n + 7) / 8, 0);
    c.valid = std::move(p.valid);
    if (c.type == ColumnType::Utf8) {
      p.lengths.resize(n, 0);
      c.lengths = std::move(p.lengths);
      c.text = std::move(p.text);
    } else if (c.type != ColumnType::Null) {
      p.slots.resize(n, 0);
      c.slots = std::move(p.slots);
    }
    table.columns.push_back(std::move(c));
    p = Pending{};
  }
  return table;
}

}  // namespace ll::exports::columnar
