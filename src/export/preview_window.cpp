#include "export/preview_window.hpp"

#include <charconv>
#include <cmath>

#include "sources/sources.hpp"

namespace ll::exports {

std::string page_number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0) return "0";  // negative zero too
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
    std::string operator()(std::int64_t i) const { return page_number_text(static_cast<double>(i)); }
    std::string operator()(std::uint64_t u) const { return page_number_text(static_cast<double>(u)); }
    std::string operator()(double d) const { return page_number_text(d); }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visit{}, cell);
}

Status append_rows_past_window(std::vector<MultiSheetData>& sheets, std::string_view source_path) {
  // Source sheet name -> its position in its sheet, and the page sheet that takes its tail.
  std::string current_name;
  bool have_current = false;
  MultiSheetData* target = nullptr;
  std::size_t position = 0;
  bool in_tail = false;

  const sources::RowConsumer consume = [&](std::string_view sheet,
                                           std::span<const cells::JsonCell> row) -> Status {
    if (!have_current || sheet != current_name) {
      current_name.assign(sheet);
      have_current = true;
      position = 0;
      target = nullptr;
      for (MultiSheetData& s : sheets) {
        if (s.name == sheet) {
          target = &s;
          break;
        }
      }
    }
    in_tail = position >= kPreviewWindow;
    ++position;
    if (!in_tail || target == nullptr) return {};
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (const cells::JsonCell& c : row) texts.push_back(page_cell_text(c));
    target->rows.push_back(std::move(texts));
    return {};
  };
  auto st = sources::stream_source_rows(source_path, consume, false);
  if (!st && in_tail) {
    return fail("Failed to read the rows past the preview from " + std::string(source_path) + ": " +
                st.error());
  }
  return {};
}

}  // namespace ll::exports
