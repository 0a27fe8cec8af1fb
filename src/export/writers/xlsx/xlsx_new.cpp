#include "export/writers/xlsx/xlsx_new.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <locale.h>
#include <xlsxwriter.h>

#include "export/output.hpp"
#include "export/writers/xlsx/ooxml_text.hpp"
#include "export/writers/xlsx/package_check.hpp"

namespace ll::exports {
namespace {

constexpr std::uint64_t kMaxRows = LXW_ROW_MAX;  // 1,048,576
constexpr std::uint64_t kMaxColumns = LXW_COL_MAX;  // 16,384
constexpr std::size_t kMaxTextLength = 32767;  // code points, as the library counts
constexpr std::size_t kMaxNameUnits = 31;  // sheet and font names, in UTF-16 units as Excel counts

Status limit_error() { return fail("Row or column exceeds Excel's allowed limits (1,048,576 x 16,384)."); }
Status text_length_error() { return fail("String exceeds Excel's limit of 32,767 characters."); }

Status library_error(lxw_error err) {
  if (err == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE) return limit_error();
  if (err == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) return text_length_error();
  return fail(lxw_strerror(err));
}

// ---- UTF-8 ----------------------------------------------------------------------------------

// The texts here come from JSON or from sources checked on reading, so they are valid UTF-8.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (i + len > s.size()) {
    i = s.size();
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : b0 & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  i += len;
  return cp;
}

std::size_t code_point_count(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// ---- Texts ----------------------------------------------------------------------------------

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Display columns of the longest line: a code point counts 1, an East Asian wide or
// full-width one 2.
std::size_t text_width(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80 && s[i] != '\n') ++i;
  if (i == s.size()) return s.size();  // the common case: one ASCII line
  std::size_t best = 0;
  std::size_t line = 0;
  for (i = 0; i < s.size();) {
    const char32_t cp = next_code_point(s, i);
    if (cp == '\n') {
      best = std::max(best, line);
      line = 0;
      continue;
    }
    int wide = 0;
    if (cp >= 0x1100) {
      wide = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_EAST_ASIAN_WIDTH);
    }
    line += wide == U_EA_WIDE || wide == U_EA_FULLWIDTH ? 2 : 1;
  }
  return std::max(best, line);
}

// The General format shows at most 11 characters of a number.
std::size_t number_width(double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::min<std::size_t>(static_cast<std::size_t>(res.ptr - buf), 11);
}

std::size_t utf16_units(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) n += next_code_point(s, i) > 0xFFFF ? 2 : 1;
  return n;
}

bool is_plain_name(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = next_code_point(s, i);
    if (is_control(cp) || cp == 0xFFFE || cp == 0xFFFF) return false;
  }
  return true;
}

std::string case_fold(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

bool is_accepted_sheet_name(std::string_view name) {
  if (name.empty() || utf16_units(name) > kMaxNameUnits || !is_plain_name(name)) return false;
  if (name.find_first_of("[]:*?/\\") != std::string_view::npos) return false;
  return name.front() != '\'' && name.back() != '\'';
}

// ---- Cell formats ---------------------------------------------------------------------------

constexpr std::uint32_t kNoColor = 0xFFFFFFFF;

// The settings of one cell format; cells with equal settings share one library format.
struct FormatSettings {
  std::uint32_t background = kNoColor;
  std::uint32_t font_color = kNoColor;
  double size = 0;  // 0: unset; else within the 1..409 points the library takes
  std::string font;  // empty: unset
  std::uint8_t align = LXW_ALIGN_NONE;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool border = false;

  [[nodiscard]] bool is_empty() const {
    return background == kNoColor && font_color == kNoColor && size == 0 && font.empty() &&
           align == LXW_ALIGN_NONE && !bold && !italic && !underline && !strike && !border;
  }
  friend bool operator==(const FormatSettings&, const FormatSettings&) = default;
};

struct FormatSettingsHash {
  std::size_t operator()(const FormatSettings& s) const {
    std::size_t h = std::hash<std::string>{}(s.font);
    const auto mix = [&h](std::uint64_t v) { h ^= std::hash<std::uint64_t>{}(v) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
    mix(s.background);
    mix(s.font_color);
    mix(std::hash<double>{}(s.size));
    mix(static_cast<std::uint64_t>(s.align) | std::uint64_t{s.bold} << 8 | std::uint64_t{s.italic} << 9 |
        std::uint64_t{s.underline} << 10 | std::uint64_t{s.strike} << 11 | std::uint64_t{s.border} << 12);
    return h;
  }
};

// The library takes colour 0 as "unset": black has a value of its own.
lxw_color_t library_color(std::uint32_t rgb) { return rgb == 0 ? lxw_color_t{LXW_COLOR_BLACK} : rgb; }

void apply_color_key(const nlohmann::json& style, const char* key, std::uint32_t& setting) {
  const auto it = style.find(key);
  if (it == style.end() || !it->is_string()) return;
  const std::string& text = it->get_ref<const std::string&>();
  if (text == "transparent") return;
  if (const auto rgb = parse_xlsx_color(text)) setting = *rgb;
}

bool string_is(const nlohmann::json& style, const char* key, std::string_view want) {
  const auto it = style.find(key);
  return it != style.end() && it->is_string() && it->get_ref<const std::string&>() == want;
}

std::optional<double> font_size_of(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  while (text.ends_with("px")) text.remove_suffix(2);
  while (text.ends_with("pt")) text.remove_suffix(2);
  return read_number_text(text);
}

// Batch cells take the four colour and weight keys, multi-sheet cells all ten.
void apply_style(const nlohmann::json& style, bool all_keys, FormatSettings& s) {
  apply_color_key(style, "backgroundColor", s.background);
  apply_color_key(style, "color", s.font_color);
  s.bold = string_is(style, "fontWeight", "bold");
  s.italic = string_is(style, "fontStyle", "italic");
  if (!all_keys) return;
  if (const auto it = style.find("fontSize"); it != style.end()) {
    // Sizes the library would ignore stay unset here too, so they share the unsized format.
    if (const auto size = font_size_of(*it); size && *size >= 1 && *size <= 409) s.size = *size;
  }
  if (const auto it = style.find("fontFamily"); it != style.end() && it->is_string()) {
    const std::string& font = it->get_ref<const std::string&>();
    if (!font.empty() && utf16_units(font) <= kMaxNameUnits && is_plain_name(font)) s.font = font;
  }
  s.underline = string_is(style, "textDecoration", "underline");
  if (const auto it = style.find("strikethrough"); it != style.end()) s.strike = *it == true;
  s.border = style.contains("border") || style.contains("borderTop") || style.contains("borderBottom");
  if (const auto it = style.find("textAlign"); it != style.end() && it->is_string()) {
    const std::string& align = it->get_ref<const std::string&>();
    s.align = align == "right" ? LXW_ALIGN_RIGHT : align == "center" ? LXW_ALIGN_CENTER : LXW_ALIGN_LEFT;
  }
}

class FormatCache {
 public:
  explicit FormatCache(lxw_workbook* wb) : wb_(wb) {}

  // The format for `s`; nullptr (the library's default) for empty settings.
  [[nodiscard]] std::expected<lxw_format*, std::string> get(const FormatSettings& s) {
    if (s.is_empty()) return nullptr;
    if (const auto it = formats_.find(s); it != formats_.end()) return it->second;
    lxw_format* f = workbook_add_format(wb_);
    if (f == nullptr) return std::unexpected(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    if (s.background != kNoColor) {
      format_set_pattern(f, LXW_PATTERN_SOLID);
      format_set_bg_color(f, library_color(s.background));
    }
    if (s.font_color != kNoColor) format_set_font_color(f, library_color(s.font_color));
    if (s.bold) format_set_bold(f);
    if (s.italic) format_set_italic(f);
    if (s.size != 0) format_set_font_size(f, s.size);
    if (!s.font.empty()) format_set_font_name(f, s.font.c_str());
    if (s.underline) format_set_underline(f, LXW_UNDERLINE_SINGLE);
    if (s.strike) format_set_font_strikeout(f);
    if (s.border) format_set_border(f, LXW_BORDER_THIN);
    if (s.align != LXW_ALIGN_NONE) format_set_align(f, s.align);
    formats_.emplace(s, f);
    return f;
  }

 private:
  lxw_workbook* wb_;
  std::unordered_map<FormatSettings, lxw_format*, FormatSettingsHash> formats_;
};

// ---- Workbook and worksheet -----------------------------------------------------------------

// The library prints numbers with printf, which follows LC_NUMERIC; the desktop process takes
// the user's locale at start-up, and a decimal comma there would corrupt every number and
// width. The C locale is set on this thread only, for as long as a workbook is being written.
class CNumericLocale {
 public:
  CNumericLocale() : c_(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr))) {
    if (c_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(c_);
  }
  CNumericLocale(CNumericLocale&& other) noexcept
      : c_(std::exchange(other.c_, static_cast<locale_t>(nullptr))), previous_(other.previous_) {}
  CNumericLocale& operator=(CNumericLocale&&) = delete;
  ~CNumericLocale() {
    if (c_ == static_cast<locale_t>(nullptr)) return;
    uselocale(previous_);
    freelocale(c_);
  }

 private:
  locale_t c_;
  locale_t previous_ = LC_GLOBAL_LOCALE;
};

class Workbook {
 public:
  // The library's temporary files go to the destination's folder: the disk that must hold the
  // workbook anyway, rather than a temporary area that may be small.
  [[nodiscard]] static std::expected<Workbook, std::string> create(std::string_view path, bool constant_memory) {
    CNumericLocale numeric;
    auto state = std::make_unique<Paths>();
    state->path = std::string(path);
    const std::filesystem::path folder = path_from_utf8(path).parent_path();
    state->tmpdir = folder.empty() ? std::string(".") : std::string(reinterpret_cast<const char*>(folder.u8string().c_str()));
    lxw_workbook_options options{};
    options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = state->tmpdir.data();
    lxw_workbook* wb = workbook_new_opt(state->path.c_str(), &options);
    if (wb == nullptr) return std::unexpected(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    return Workbook(wb, constant_memory, std::move(numeric), std::move(state));
  }
  Workbook(Workbook&& other) noexcept
      : numeric_(std::move(other.numeric_)),
        paths_(std::move(other.paths_)),
        wb_(std::exchange(other.wb_, nullptr)),
        constant_memory_(other.constant_memory_),
        sheets_(std::move(other.sheets_)) {}
  Workbook& operator=(Workbook&&) = delete;
  ~Workbook() {
    if (wb_ != nullptr) lxw_workbook_free(wb_);  // an export that failed: nothing is saved
  }

  [[nodiscard]] lxw_workbook* get() const { return wb_; }

  // `name` must have passed choose_sheet_names; nullptr gives the default name.
  [[nodiscard]] std::expected<lxw_worksheet*, std::string> add_sheet(const char* name) {
    lxw_worksheet* ws = workbook_add_worksheet(wb_, name);
    if (ws != nullptr) {
      sheets_.push_back(ws);
      return ws;
    }
    // In constant memory a worksheet is backed by a temporary file.
    return std::unexpected(lxw_strerror(constant_memory_ ? LXW_ERROR_CREATING_TMPFILE : LXW_ERROR_MEMORY_MALLOC_FAILED));
  }

  // Writes the whole package to the path and releases the workbook, whatever the outcome; then
  // reads the package back, because the library does not check its writes to temporary files.
  [[nodiscard]] Status save() {
    Status rows = check_row_files();
    const lxw_error err = workbook_close(std::exchange(wb_, nullptr));
    if (!rows) return rows;
    if (err != LXW_NO_ERROR) return library_error(err);
    if (auto st = check_package(path_from_utf8(paths_->path)); !st) {
      return fail("Failed to save the workbook: " + st.error() + " (the disk may be full)");
    }
    return {};
  }

 private:
  struct Paths {
    std::string path;
    std::string tmpdir;  // the library keeps the pointer
  };
  Workbook(lxw_workbook* wb, bool constant_memory, CNumericLocale numeric, std::unique_ptr<Paths> paths)
      : numeric_(std::move(numeric)), paths_(std::move(paths)), wb_(wb), constant_memory_(constant_memory) {}

  // In constant memory the rows went to one temporary file per worksheet: a write that failed
  // there is known now, with its cause.
  [[nodiscard]] Status check_row_files() {
    for (lxw_worksheet* ws : sheets_) {
      FILE* rows = ws->optimize_tmpfile;
      if (rows == nullptr) continue;
      if (std::fflush(rows) != 0) {
        return fail("Failed to save the workbook: its temporary file could not be written: " + system_error_text(errno));
      }
      if (std::ferror(rows) != 0) return fail("Failed to save the workbook: its temporary file could not be written");
    }
    return {};
  }

  CNumericLocale numeric_;  // declared first: released after the workbook
  std::unique_ptr<Paths> paths_;
  lxw_workbook* wb_;
  bool constant_memory_;
  std::vector<lxw_worksheet*> sheets_;
};

// Writes cells of one worksheet, checking positions before the library narrows them, and
// tracks column widths when asked.
class SheetWriter {
 public:
  SheetWriter(lxw_worksheet* ws, bool measure) : ws_(ws), measure_(measure) {}

  [[nodiscard]] Status blank(std::uint64_t r, std::uint64_t c, lxw_format* f) {
    if (auto st = check(r, c); !st) return st;
    return result(worksheet_write_blank(ws_, row(r), col(c), f));
  }
  [[nodiscard]] Status boolean(std::uint64_t r, std::uint64_t c, bool v, lxw_format* f) {
    if (auto st = check(r, c); !st) return st;
    if (measure_) widen(c, v ? 4 : 5);
    return result(worksheet_write_boolean(ws_, row(r), col(c), v, f));
  }
  // A non-finite value has no number form in the package: it goes in as its text.
  [[nodiscard]] Status number(std::uint64_t r, std::uint64_t c, double v, lxw_format* f) {
    if (!std::isfinite(v)) return text(r, c, std::isnan(v) ? "NaN" : v > 0 ? "inf" : "-inf", f, true);
    if (auto st = check(r, c); !st) return st;
    if (measure_) widen(c, number_width(v));
    return result(worksheet_write_number(ws_, row(r), col(c), v, f));
  }
  // `terminated`: v.data()[v.size()] is a NUL the library may read up to (a whole
  // std::string), which saves a copy.
  [[nodiscard]] Status text(std::uint64_t r, std::uint64_t c, std::string_view v, lxw_format* f,
                            bool terminated = false) {
    if (auto st = check(r, c); !st) return st;
    // The limit counts the text as typed, before any escape lengthens it.
    if (v.size() > kMaxTextLength && code_point_count(v) > kMaxTextLength) return text_length_error();
    if (measure_) widen(c, text_width(v));
    // NUL would end the library's C string: the escape stores it as _x0000_.
    const std::string_view stored = escape_ooxml_text(v, scratch_);
    const char* chars = stored.data();
    if (stored.data() != scratch_.data() && !terminated) {
      scratch_.assign(v);
      chars = scratch_.c_str();
    }
    return result(worksheet_write_string(ws_, row(r), col(c), chars, f));
  }

  // Frozen top row and fitted widths, after the last row.
  [[nodiscard]] Status finish(const ExportOptions& options) {
    if (options.freezeHeader) worksheet_freeze_panes(ws_, 1, 0);
    if (options.autoSizeColumns) {
      for (std::size_t c = 0; c < widths_.size(); ++c) {
        if (widths_[c] == 0) continue;  // nothing visible: keep the default width
        // Wider than 255 is garbled by the library.
        const double width = std::min(255.0, static_cast<double>(widths_[c]) * 1.1 + 1);
        const auto column = static_cast<lxw_col_t>(c);
        if (const lxw_error err = worksheet_set_column(ws_, column, column, width, nullptr); err != LXW_NO_ERROR) {
          return library_error(err);
        }
      }
    }
    return {};
  }

 private:
  static Status check(std::uint64_t r, std::uint64_t c) {
    if (r >= kMaxRows || c >= kMaxColumns) return limit_error();
    return {};
  }
  static lxw_row_t row(std::uint64_t r) { return static_cast<lxw_row_t>(r); }
  static lxw_col_t col(std::uint64_t c) { return static_cast<lxw_col_t>(c); }
  static Status result(lxw_error err) {
    if (err != LXW_NO_ERROR) return library_error(err);
    return {};
  }
  void widen(std::uint64_t c, std::size_t chars) {
    if (widths_.size() <= c) widths_.resize(c + 1, 0);
    widths_[c] = std::max(widths_[c], static_cast<std::uint32_t>(std::min<std::size_t>(chars, 1000)));
  }

  lxw_worksheet* ws_;
  bool measure_;
  std::vector<std::uint32_t> widths_;  // display columns per column position
  std::string scratch_;
};

// ---- Batch pipeline -------------------------------------------------------------------------

class XlsxBatchWriter final : public BatchWriter {
 public:
  explicit XlsxBatchWriter(BatchContext& ctx) : request_(ctx.request), output_path_(ctx.output_path) {}

  Status setup() override {
    auto wb = Workbook::create(output_path_, true);
    if (!wb) return fail(std::move(wb.error()));
    workbook_.emplace(std::move(*wb));
    auto ws = workbook_->add_sheet(nullptr);
    if (!ws) return fail(std::move(ws.error()));
    sheet_.emplace(*ws, request_.options.autoSizeColumns);
    formats_.emplace(workbook_->get());
    rows_written_ = 0;
    return {};
  }

  Status row(std::string_view, std::span<const cells::JsonCell> cells) override { return write_xlsx_row(cells); }

  Status finish() override {
    if (auto st = sheet_->finish(request_.options); !st) return st;
    return workbook_->save();
  }

 private:
  // The row's styles sit at its output position, not at its position in its source.
  Status write_xlsx_row(std::span<const cells::JsonCell> cells) {
    const std::uint64_t r = rows_written_;
    const std::vector<nlohmann::json>* styles = nullptr;
    if (request_.cellStyles && r < request_.cellStyles->size()) styles = &(*request_.cellStyles)[r];
    for (std::size_t c = 0; c < cells.size(); ++c) {
      lxw_format* format = nullptr;
      if (styles != nullptr && c < styles->size() && (*styles)[c].is_object()) {
        settings_ = FormatSettings{};
        apply_style((*styles)[c], false, settings_);
        auto f = formats_->get(settings_);
        if (!f) return fail(std::move(f.error()));
        format = *f;
      }
      if (auto st = write_cell(r, c, cells[c], format); !st) return st;
    }
    ++rows_written_;
    return {};
  }

  Status write_cell(std::uint64_t r, std::uint64_t c, const cells::JsonCell& cell, lxw_format* f) {
    SheetWriter& ws = *sheet_;
    switch (cell.index()) {
      case 0: return ws.blank(r, c, f);
      case 1: return ws.boolean(r, c, std::get<bool>(cell), f);
      case 2: return ws.number(r, c, static_cast<double>(std::get<std::int64_t>(cell)), f);
      case 3: return ws.number(r, c, static_cast<double>(std::get<std::uint64_t>(cell)), f);
      case 4: return ws.number(r, c, std::get<double>(cell), f);
      default: return ws.text(r, c, std::get<std::string>(cell), f, true);
    }
  }

  const BatchExportRequest& request_;
  std::string_view output_path_;
  std::optional<Workbook> workbook_;
  std::optional<SheetWriter> sheet_;
  std::optional<FormatCache> formats_;
  FormatSettings settings_;
  std::uint64_t rows_written_ = 0;
};

}  // namespace

// ---- Public functions -----------------------------------------------------------------------

std::optional<std::uint32_t> parse_xlsx_color(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (!is_hex(c)) return std::nullopt;
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * 16 + static_cast<std::uint32_t>(digit);
    if (value > 0xFFFFFF) return std::nullopt;  // leading zeros never get here early
  }
  return value;
}

std::optional<double> read_number_text(std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  if (const std::string_view rest = text.substr(i); rest.size() >= 3 && rest.size() <= 8) {
    char word[8];
    for (std::size_t k = 0; k < rest.size(); ++k) {
      const char ch = rest[k];
      word[k] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch;
    }
    const std::string_view lowered(word, rest.size());
    if (lowered == "inf" || lowered == "infinity") {
      return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (lowered == "nan") return std::numeric_limits<double>::quiet_NaN();
  }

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
  if (int_digits.empty() && frac_digits.empty()) return std::nullopt;
  long long exp = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    const std::string_view exp_digits = digits();
    if (exp_digits.empty()) return std::nullopt;
    for (const char ch : exp_digits) {
      if (exp < 1'000'000'000) exp = exp * 10 + (ch - '0');  // saturates: only the sign of the magnitude matters then
    }
    if (exp_negative) exp = -exp;
  }
  if (i != text.size()) return std::nullopt;

  // from_chars reads '-' but not '+', and leaves the value alone when out of range.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  double v = 0;
  const auto res = std::from_chars(begin, text.data() + text.size(), v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    long long magnitude = 0;
    const std::size_t lead = int_digits.find_first_not_of('0');
    if (lead != std::string_view::npos) {
      magnitude = exp + static_cast<long long>(int_digits.size() - lead) - 1;
    } else {
      const std::size_t frac_lead = frac_digits.find_first_not_of('0');
      magnitude = frac_lead == std::string_view::npos ? 0 : exp - static_cast<long long>(frac_lead) - 1;
    }
    if (magnitude > 0) {
      return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return negative ? -0.0 : 0.0;
  }
  if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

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
  // Rows stream from the source past the preview, so the sheets are not held in memory.
  auto wb = Workbook::create(ctx.output_path, true);
  if (!wb) return fail(std::move(wb.error()));
  std::vector<std::string_view> requested;
  requested.reserve(ctx.sheets.size());
  for (const SheetRows& sheet : ctx.sheets) requested.emplace_back(sheet.sheet->name);
  const std::vector<std::string> names = choose_sheet_names(requested);

  FormatCache formats(wb->get());
  FormatSettings settings;
  for (std::size_t i = 0; i < ctx.sheets.size(); ++i) {
    const SheetRows& sheet = ctx.sheets[i];
    auto ws = wb->add_sheet(names[i].c_str());
    if (!ws) return fail(std::move(ws.error()));
    SheetWriter out(*ws, options.autoSizeColumns);
    std::size_t r = 0;
    auto visited = sheet.for_each_kept([&](const KeptRow& row) -> Status {
      ctx.progress.row();
      for (std::size_t k = 0; k < row.cells.size(); ++k) {
        lxw_format* format = nullptr;
        if (const nlohmann::json* style = kept_cell_style(sheet, row, k)) {
          settings = FormatSettings{};
          apply_style(*style, true, settings);
          auto f = formats.get(settings);
          if (!f) return fail(std::move(f.error()));
          format = *f;
        }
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
    if (auto finished = out.finish(options); !finished) return finished;
  }
  return wb->save();
}

Status write_xlsx_text_rows(const std::vector<std::vector<std::string>>& rows, const std::string& path) {
  auto wb = Workbook::create(path, false);
  if (!wb) return fail(std::move(wb.error()));
  auto ws = wb->add_sheet(nullptr);
  if (!ws) return fail(std::move(ws.error()));
  SheetWriter out(*ws, false);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      const std::string& text = rows[i][j];
      if (text.empty()) continue;  // leaves the cell empty, wherever it is
      if (auto st = out.text(i, j, text, nullptr, true); !st) return st;
    }
  }
  return wb->save();
}

}  // namespace ll::exports
