/*
 * Turns rows into a new workbook in three ways: a batch writer fed one row at a time, a
 * multi-sheet run over the kept rows of each sheet, and a plain grid of texts. All three give
 * WorkbookPackage the sheet names up front, then call begin_sheet, write cells and call
 * finish_sheet for each sheet, and save once at the end; the first failed Status stops the run and
 * is returned. Formats come from the package's own StyleTable, so equal settings share a number
 * across sheets. The number rule here also decides, in the re-save, what counts as a number.
 */
#include "export/writers/xlsx/xlsx_new.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <unicode/unistr.h>

#include "export/writers/xlsx/ooxml_text.hpp"
#include "export/writers/xlsx/package.hpp"

namespace ll::exports {
namespace {

constexpr std::size_t kMaxNameUnits = 31;  // sheet names, in UTF-16 units as Excel counts

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A sheet name Excel takes: 1 to 31 UTF-16 units, valid UTF-8 without controls, none of
// []:*?/\ and no apostrophe at either end.
bool is_accepted_sheet_name(std::string_view name) {
  // The empty test comes first because front() and back() below need at least one character.
  if (name.empty() || name.find_first_of("[]:*?/\\") != std::string_view::npos) return false;
  if (name.front() == '\'' || name.back() == '\'') return false;
  // Units are not characters: one outside the basic plane takes two, so sixteen emoji count 32 and
  // are refused. No count at all refuses the name too.
  const auto units = name_length_in_units(name);
  return units && *units <= kMaxNameUnits;
}

// Key for comparing names without regard to case. Full folding can change the length: "Straße" and
// "STRASSE" both give "strasse".
std::string case_fold(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

// The format of a cell with a CellStyle object; 0 without one.
std::uint32_t format_for(StyleTable& styles, const nlohmann::json* style, bool all_keys) {
  // An object with no value that counts also ends at 0, through format_of's rule for empty
  // settings.
  if (style == nullptr) return 0;
  FormatSettings settings;
  apply_cell_style(*style, all_keys, settings);
  return styles.format_of(settings);
}

// ---- Batch pipeline -------------------------------------------------------------------------

class XlsxBatchWriter final : public BatchWriter {
 public:
  explicit XlsxBatchWriter(BatchContext& ctx)
      : request_(ctx.request), output_path_(ctx.output_path) {}

  // Has to succeed before row() or finish(): package_ and sheet_ are null until then.
  Status setup() override {
    auto pkg = WorkbookPackage::create(output_path_, {"Sheet1"});
    if (!pkg) return fail(std::move(pkg.error()));
    package_ = std::move(*pkg);
    sheet_ = &package_->begin_sheet(request_.options.autoSizeColumns);
    rows_written_ = 0;
    return {};
  }

  // The first argument is not used, since the rows of every source follow one another in the same
  // sheet.
  Status row(std::string_view, std::span<const cells::JsonCell> cells) override {
    return write_xlsx_row(cells);
  }

  Status finish() override {
    if (auto st =
            package_->finish_sheet(request_.options.freezeHeader, request_.options.autoSizeColumns);
        !st) {
      return st;
    }
    return package_->save();
  }

 private:
  // The row's styles sit at its output position, not at its position in its source.
  Status write_xlsx_row(std::span<const cells::JsonCell> cells) {
    const std::uint64_t r = rows_written_;
    const std::vector<nlohmann::json>* styles = nullptr;
    // Rows past the end of cellStyles, and cells past the end of a style row, get format 0.
    if (request_.cellStyles && r < request_.cellStyles->size()) styles = &(*request_.cellStyles)[r];
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const nlohmann::json* style = nullptr;
      if (styles != nullptr && c < styles->size() && (*styles)[c].is_object())
        style = &(*styles)[c];
      const std::uint32_t format = format_for(package_->styles(), style, false);
      if (auto st = write_cell(r, c, cells[c], format); !st) return st;
    }
    // Reached only when the whole row is written. A row without cells still takes up a row number.
    ++rows_written_;
    return {};
  }

  Status write_cell(std::uint64_t r, std::uint64_t c, const cells::JsonCell& cell,
                    std::uint32_t f) {
    SheetPart& ws = *sheet_;
    // The case numbers follow the order of the alternatives in JsonCell; if that order changed,
    // std::get would throw.
    switch (cell.index()) {
      case 0:
        return ws.blank(r, c, f);
      case 1:
        return ws.boolean(r, c, std::get<bool>(cell), f);
      case 2:
        // Cells hold doubles, so an integer beyond 2^53 is rounded: 9007199254740993 becomes
        // 9007199254740992.
        return ws.number(r, c, static_cast<double>(std::get<std::int64_t>(cell)), f);
      case 3:
        return ws.number(r, c, static_cast<double>(std::get<std::uint64_t>(cell)), f);
      case 4:
        return ws.number(r, c, std::get<double>(cell), f);
      default:
        return ws.text(r, c, std::get<std::string>(cell), f);
    }
  }

  // The request and the characters behind output_path_ are borrowed and have to outlive the
  // writer.
  const BatchExportRequest& request_;
  std::string_view output_path_;
  std::unique_ptr<WorkbookPackage> package_;
  SheetPart* sheet_ = nullptr;
  std::uint64_t rows_written_ = 0;
};

}  // namespace

// ---- Public functions -----------------------------------------------------------------------

std::optional<std::uint32_t> parse_xlsx_color(std::string_view text) {
  // Only one '#' goes: "##FF" fails at the second, and "#" alone leaves nothing to read.
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (!is_hex(c)) return std::nullopt;
    // Setting bit 0x20 lowers a letter, so 'A' and 'a' both give 10.
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * 16 + static_cast<std::uint32_t>(digit);
    // Testing after each digit also prevents overflow: value is at most 0xFFFFFF before the next
    // step, which gives at most 0xFFFFFFF.
    if (value > 0xFFFFFF) return std::nullopt;  // leading zeros never get here early
  }
  return value;
}

// Checks the grammar by hand first and keeps the digit runs and the exponent, because from_chars
// alone does not tell overflow from underflow.
std::optional<double> read_number_text(std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  // The length range fits "inf" and "nan" up to "infinity", and keeps the copy within word.
  if (const std::string_view rest = text.substr(i); rest.size() >= 3 && rest.size() <= 8) {
    char word[8];
    for (std::size_t k = 0; k < rest.size(); ++k) {
      const char ch = rest[k];
      word[k] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch;
    }
    const std::string_view lowered(word, rest.size());
    if (lowered == "inf" || lowered == "infinity") {
      return negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    }
    if (lowered == "nan") return std::numeric_limits<double>::quiet_NaN();
  }

  // Moves the shared i past a run of digits and returns the run, which may be empty.
  const auto digits = [&text, &i] {
    const std::size_t begin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return text.substr(begin, i - begin);
  };
  const std::string_view int_digits = digits();
  std::string_view frac_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    frac_digits = digits();
  }
  // Refuses "", "-" and "."; one digit on either side of the point is enough.
  if (int_digits.empty() && frac_digits.empty()) return std::nullopt;
  long long exp = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    const std::string_view exp_digits = digits();
    if (exp_digits.empty()) return std::nullopt;
    // exp stops growing after at most 9,999,999,999, so a long exponent cannot overflow it.
    for (const char ch : exp_digits) {
      if (exp < 1'000'000'000)
        exp = exp * 10 + (ch - '0');  // saturates: only the sign of the magnitude matters then
    }
    if (exp_negative) exp = -exp;
  }
  // Leftovers such as the comma in "1,5" mean the text is no number. Past this test there is at
  // least one digit, so text[0] below is valid.
  if (i != text.size()) return std::nullopt;

  // from_chars reads '-' but not '+', and leaves the value alone when out of range.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  double v = 0;
  const auto res = std::from_chars(begin, text.data() + text.size(), v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // The power of ten of the first nonzero digit tells overflow from underflow. "1e400" gives 400
    // + 1 - 1 = 400, so infinity; "0.001e-400" gives -400 - 2 - 1 = -403, so zero.
    long long magnitude = 0;
    const std::size_t lead = int_digits.find_first_not_of('0');
    if (lead != std::string_view::npos) {
      magnitude = exp + static_cast<long long>(int_digits.size() - lead) - 1;
    } else {
      const std::size_t frac_lead = frac_digits.find_first_not_of('0');
      magnitude =
          frac_lead == std::string_view::npos ? 0 : exp - static_cast<long long>(frac_lead) - 1;
    }
    if (magnitude > 0) {
      return negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    }
    return negative ? -0.0 : 0.0;
  }
  if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// Works in two passes, and each name lands at the index of its request, so callers can match names
// to sheets by position.
std::vector<std::string> choose_sheet_names(std::span<const std::string_view> requested) {
  std::vector<std::string> names(requested.size());
  std::vector<bool> kept(requested.size(), false);
  std::unordered_set<std::string> taken;  // case-folded
  for (std::size_t i = 0; i < requested.size(); ++i) {
    if (!is_accepted_sheet_name(requested[i])) continue;
    if (!taken.insert(case_fold(requested[i])).second) continue;  // the first of equal names wins
    names[i] = requested[i];
    kept[i] = true;
  }
  // Kept names are reserved first, so that a default name never takes a later sheet's own.
  for (std::size_t i = 0; i < requested.size(); ++i) {
    if (kept[i]) continue;
    std::string name = fmt::format("Sheet{}", i + 1);
    // For requests "" and "Sheet1" the second is kept, so the first finds Sheet1 taken and ends at
    // "Sheet2".
    for (std::size_t n = 1; taken.contains(case_fold(name)); ++n) name = fmt::format("Sheet{}", n);
    taken.insert(case_fold(name));
    names[i] = std::move(name);
  }
  return names;
}

std::unique_ptr<BatchWriter> make_xlsx_batch_writer(BatchContext& ctx) {
  return std::make_unique<XlsxBatchWriter>(ctx);
}

Status write_xlsx_sheets(SheetsContext& ctx) {
  const ExportOptions& options = ctx.request.options;
  std::vector<std::string_view> requested;
  requested.reserve(ctx.sheets.size());
  for (const SheetRows& sheet : ctx.sheets) requested.emplace_back(sheet.sheet->name);
  // Rows stream from the source past the preview, so the sheets are not held in memory.
  auto pkg = WorkbookPackage::create(ctx.output_path, choose_sheet_names(requested));
  if (!pkg) return fail(std::move(pkg.error()));
  WorkbookPackage& package = **pkg;

  // Sheets begin in the order in which their names were passed to create.
  for (const SheetRows& sheet : ctx.sheets) {
    SheetPart& out = package.begin_sheet(options.autoSizeColumns);
    // Counts written rows, so rows that were filtered out leave no gaps in the output.
    std::size_t r = 0;
    auto visited = sheet.for_each_kept([&](const KeptRow& row) -> Status {
      ctx.progress.row();
      for (std::size_t k = 0; k < row.cells.size(); ++k) {
        const std::uint32_t format =
            format_for(package.styles(), kept_cell_style(sheet, row, k), true);
        const std::string_view text = row.cells[k];
        const std::optional<double> number = read_number_text(text);
        // inf, nan and 1e400 keep the text they were typed as.
        const Status written = number && std::isfinite(*number) ? out.number(r, k, *number, format)
                                                                : out.text(r, k, text, format);
        if (!written) return written;
      }
      ++r;
      return {};
    });
    if (!visited) return visited;
    if (auto st = package.finish_sheet(options.freezeHeader, options.autoSizeColumns); !st)
      return st;
  }
  return package.save();
}

Status write_xlsx_text_rows(const std::vector<std::vector<std::string>>& rows,
                            const std::string& path) {
  // The rows are in memory already: texts go to the shared-string part, as readers expect of
  // a workbook of texts.
  auto pkg = WorkbookPackage::create(path, {"Sheet1"}, true);
  if (!pkg) return fail(std::move(pkg.error()));
  WorkbookPackage& package = **pkg;
  SheetPart& out = package.begin_sheet(false);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      const std::string& text = rows[i][j];
      // Skipping does not move j, so later texts stay in their own columns.
      if (text.empty()) continue;  // leaves the cell empty, wherever it is
      if (auto st = out.shared_text(i, j, text, package.share(text)); !st) return st;
    }
  }
  if (auto st = package.finish_sheet(false, false); !st) return st;
  return package.save();
}

}  // namespace ll::exports
