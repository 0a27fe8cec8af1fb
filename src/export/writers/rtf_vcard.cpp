/*
 * Turns rows of cell texts into RTF tables or vCard cards, one output string per row. The append
 * functions add to the caller's string, and the two row formatters wrap them for both pipelines,
 * so a row without emphasis gets its bytes from the same code in batch and multi-sheet output. An
 * RTF document is one brace group: the header opens it, the rows follow and the footer closes it,
 * in that order. The multi-sheet functions stop at the first failed status and hand it back.
 */
#include "export/writers/rtf_vcard.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <unicode/umachine.h>

#include "cells/text.hpp"

namespace ll::exports {
namespace {

// The opening brace stays open until kRtfFooter, so the two are written once each, around all
// rows.
constexpr std::string_view kRtfHeader = "{\\rtf1\\ansi\\deff0\n";
constexpr std::string_view kRtfFooter = "}\n";
// At 1440 twips to the inch this is 6.25 inches, shared by all columns of a row.
constexpr std::uint32_t kTableWidth = 9000;  // twips

// "\uN?": N is the UTF-16 unit as a signed 16-bit number; "?" is the fallback for readers
// that do not know the control word.
void append_rtf_unit(std::string& out, std::uint16_t unit) {
  fmt::format_to(std::back_inserter(out), "\\u{}?", static_cast<std::int16_t>(unit));
}

void append_rtf_code_point(std::string& out, UChar32 c) {
  if (c <= 0xFFFF) {
    append_rtf_unit(out, static_cast<std::uint16_t>(c));
    return;
  }
  const auto v = static_cast<std::uint32_t>(c) - 0x10000;
  append_rtf_unit(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
  append_rtf_unit(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
}

// The cell's emphasis: bold and italic from the exact strings "bold" and "italic".
std::string emphasised_rtf_cell(std::string_view text, const nlohmann::json* style) {
  bool bold = false;
  bool italic = false;
  if (style != nullptr) {
    const auto weight = style->find("fontWeight");
    // The is_string test must come first, since get_ref throws on a value of another type. A
    // number such as 700 therefore counts as not bold.
    bold = weight != style->end() && weight->is_string() &&
           weight->get_ref<const std::string&>() == "bold";
    const auto font_style = style->find("fontStyle");
    italic = font_style != style->end() && font_style->is_string() &&
             font_style->get_ref<const std::string&>() == "italic";
  }
  std::string out;
  if (bold) out.append("\\b ");
  if (italic) out.append("\\i ");
  append_rtf_text(out, text);
  // No space is needed after the closing words: what follows is "\b0" or the " \cell" of
  // append_rtf_row, and either ends the control word.
  if (italic) out.append("\\i0");
  if (bold) out.append("\\b0");
  return out;
}

// A table row without emphasis, as every row past the page's is.
class PlainRtfRow final : public KeptRowFormatter {
 public:
  // Keeps the escaped texts in a member so that their buffers serve the next row too. The resize
  // matters for more than room: append_rtf_row takes its column count from texts_.size(), so a
  // leftover entry would add a column.
  void format(std::span<const std::string_view> cells, std::string& out) override {
    texts_.resize(cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k) {
      texts_[k].clear();
      append_rtf_text(texts_[k], cells[k]);
    }
    append_rtf_row(out, texts_);
  }

 private:
  std::vector<std::string> texts_;
};

// One card a row; a row without cells makes none.
class VCardRow final : public KeptRowFormatter {
 public:
  void format(std::span<const std::string_view> cells, std::string& out) override {
    append_vcard(out, cells);
  }
};

using RtfFormatter = TextsRowFormatter<PlainRtfRow>;

class RtfBatchWriter final : public IndependentRowsWriter<RtfFormatter> {
 public:
  using IndependentRowsWriter::IndependentRowsWriter;
  Status setup() override { return out_.write(kRtfHeader); }
  Status finish() override { return out_.write(kRtfFooter); }
};

using VCardBatchWriter = IndependentRowsWriter<TextsRowFormatter<VCardRow>>;

}  // namespace

void append_rtf_text(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const std::uint8_t byte = s[i];
    if (byte >= 0x80) {
      // next_code_point moves i past the bytes it decoded, which is why the loop header has no
      // increment.
      append_rtf_code_point(out, static_cast<UChar32>(cells::next_code_point(text, i)));
      continue;
    }
    // Stepping on before the switch makes s[i] the following byte, which the CR case looks at.
    ++i;
    switch (byte) {
      case '\\':
        out.append("\\\\");
        break;
      case '{':
        out.append("\\{");
        break;
      case '}':
        out.append("\\}");
        break;
      case '\t':
        // The trailing space ends the control word and is not shown. Without it a tab before "le"
        // would read as "\table".
        out.append("\\tab ");
        break;
      case '\r':
        if (i < text.size() && s[i] == '\n') ++i;
        out.append("\\line ");
        break;
      case '\n':
        out.append("\\line ");
        break;
      default:
        out += static_cast<char>(byte);
        break;
    }
  }
}

void append_rtf_row(std::string& out, std::span<const std::string> cells) {
  const auto n = static_cast<std::uint32_t>(cells.size());
  // Three cells get 3000 twips each; seven get 1285, so the last edge lies at 8995. The max keeps
  // a row without cells from dividing by zero.
  const std::uint32_t width = kTableWidth / std::max<std::uint32_t>(n, 1);
  out.append("\\trowd\n");
  for (std::uint32_t k = 1; k <= n; ++k) {
    // "\cellx" takes the position of the cell's right edge, not its width, hence k * width: 3000,
    // 6000, 9000 for three cells.
    fmt::format_to(std::back_inserter(out),
                   "\\clbrdrt\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 "
                   "\\clbrdrr\\brdrs\\brdrw10 \\cellx{} ",
                   k * width);
  }
  out += '\n';
  for (const std::string& cell : cells) {
    out.append("\\pard\\intbl ");
    out.append(cell);
    out.append(" \\cell\n");
  }
  out.append("\\row\n");
}

// Working byte by byte leaves UTF-8 intact, because the characters escaped here are ASCII and
// cannot occur inside a multi-byte sequence.
void append_vcard_text(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\\':
        out.append("\\\\");
        break;
      case ',':
        out.append("\\,");
        break;
      case ';':
        out.append("\\;");
        break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out.append("\\n");
        break;
      case '\n':
        out.append("\\n");
        break;
      default:
        out += text[i];
        break;
    }
  }
}

void append_vcard(std::string& out, std::span<const std::string_view> cells) {
  if (cells.empty()) return;
  out.append("BEGIN:VCARD\nVERSION:3.0\nFN:");
  append_vcard_text(out, cells[0]);
  out += '\n';
  // Numbering starts at the second cell: cells "A" and "B" give "FN:A" and "NOTE:Col1: B".
  for (std::size_t i = 1; i < cells.size(); ++i) {
    fmt::format_to(std::back_inserter(out), "NOTE:Col{}: ", i);
    append_vcard_text(out, cells[i]);
    out += '\n';
  }
  out.append("END:VCARD\n");
}

std::unique_ptr<BatchWriter> make_rtf_batch_writer(BatchContext& ctx) {
  return std::make_unique<RtfBatchWriter>(ctx.out);
}

std::unique_ptr<BatchWriter> make_vcard_batch_writer(BatchContext& ctx) {
  return std::make_unique<VCardBatchWriter>(ctx.out);
}

Status write_rtf_sheets(SheetsContext& ctx) {
  auto opened = open_text_output(ctx);
  if (!opened) return fail(std::move(opened.error()));
  BufferedOutput* out = *opened;
  if (auto st = out->write(kRtfHeader); !st) return st;
  const KeptFormatterFactory make = [] { return std::make_unique<PlainRtfRow>(); };
  std::string text;
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < ctx.sheets.size(); ++i) {
    const SheetRows& sheet = ctx.sheets[i];
    // The assign also drops the previous row's text from the shared buffer. Sheets after the first
    // start with two paragraph ends, which set the heading apart from the table above.
    text.assign(i > 0 ? "\\par\\par\n\\b Sheet: " : "\\b Sheet: ");
    append_rtf_text(text, sheet.sheet->name);
    text.append("\\b0\\par\n");
    if (auto st = out->write(text); !st) return st;
    auto visited = sheet.for_each_kept_formatted(
        make, [&](const KeptRow& row, std::string_view plain) -> Status {
          ctx.progress.row();
          // Rows past the page's have no styles: the plain bytes are theirs.
          if (row.index >= sheet.page_rows) return out->write(plain);
          // A row on the page is built again from its cells with their styles, and the plain bytes
          // go unused.
          cells.clear();
          for (std::size_t k = 0; k < row.cells.size(); ++k) {
            cells.push_back(emphasised_rtf_cell(row.cells[k], kept_cell_style(sheet, row, k)));
          }
          text.clear();
          append_rtf_row(text, cells);
          return out->write(text);
        });
    if (!visited) return visited;
  }
  if (auto st = out->write(kRtfFooter); !st) return st;
  // The result of close is the result of the export, so an error that shows up only there still
  // reaches the caller.
  return out->close();
}

Status write_vcard_sheets(SheetsContext& ctx) {
  auto opened = open_text_output(ctx);
  if (!opened) return fail(std::move(opened.error()));
  BufferedOutput* out = *opened;
  const KeptFormatterFactory make = [] { return std::make_unique<VCardRow>(); };
  for (const SheetRows& sheet : ctx.sheets) {
    auto visited =
        sheet.for_each_kept_formatted(make, [&](const KeptRow& row, std::string_view card) {
          // A row without cells has no card, so it counts as done without a write.
          if (row.cells.empty()) return Status{};
          return out->write(card);
        });
    if (!visited) return visited;
  }
  return out->close();
}

}  // namespace ll::exports
