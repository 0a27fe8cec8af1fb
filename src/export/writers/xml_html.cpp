/*
 * Renders rows as XML or HTML for two pipelines: batch writers that receive rows one at a time,
 * and sheet functions that walk through the sheets of a context and close the output themselves.
 * Both build cells with the same helper, which escapes text and style values. Rows without styles
 * can use bytes prepared by a row formatter, while styled rows are assembled from their cells and
 * a JSON style turned into CSS. The two routes must produce the same layout, since they alternate
 * within one table. A failed write ends the work and is passed up.
 */
#include "export/writers/xml_html.hpp"

#include <charconv>
#include <cstdint>
#include <string>

#include "cells/text.hpp"

namespace ll::exports {
namespace {

using cells::append_markup_escaped;
using cells::Markup;

// Leaves the root element open; the batch writer's finish() and write_xml_sheets() each close it.
constexpr std::string_view kXmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";

// Only the sheets pipeline writes this page frame; the batch writer emits a bare table.
constexpr std::string_view kHtmlHead =
    "<!DOCTYPE html>\n<html>\n<head><meta charset=\"UTF-8\">\n"
    "<style>body{font-family:sans-serif;margin:20px;}h2{margin-top:24px;color:#1e293b;}"
    "table{border-collapse:collapse;width:100%;margin-bottom:20px;}"
    "td,th{border:1px solid #d1d5db;padding:6px 10px;font-size:12px;}"
    "th{background:#f3f4f6;font-weight:bold;}</style></head>\n<body>\n";

// A CSS value that could end its declaration or block, or smuggle a control character.
bool is_unsafe_css_value(std::string_view v) {
  for (const char ch : v) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as control
    // characters without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (ch == ';' || ch == '{' || ch == '}' || c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The style's value for `key` when it is a JSON string.
const std::string* string_value(const nlohmann::json& style, const char* key) {
  const auto it = style.find(key);
  if (it == style.end() || !it->is_string()) return nullptr;
  // Points into the style object, so it is valid only as long as that object is alive and
  // unchanged.
  return it->get_ptr<const std::string*>();
}

// Appends the whole declaration or nothing: a null or rejected value drops the property, and the
// others still go in. A color of "red;" is dropped, not trimmed. Quotes and angle brackets pass
// here because append_cell_line() escapes the finished CSS.
void append_declaration(std::string& css, std::string_view property, const std::string* value,
                        std::string_view between, std::string_view after) {
  if (value == nullptr || is_unsafe_css_value(*value)) return;
  css.append(property);
  css.append(between);
  css.append(*value);
  css.append(after);
}

// A font size number in shortest decimal form without exponent: 12 for 12.0, 10.5.
void append_css_number(std::string& css, const nlohmann::json& v) {
  char buf[400];  // fixed notation of the smallest double needs about 330 characters
  std::to_chars_result r{};
  // The unsigned test comes first because is_number_integer() is also true for unsigned values,
  // and those above the signed 64-bit range would not survive the second branch.
  if (v.is_number_unsigned()) {
    r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
  } else {
    // Fixed notation keeps a large or tiny size from turning into a form such as 1e+30.
    r = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
  }
  // to_chars writes no terminator, so the end comes from r.ptr.
  css.append(buf, r.ptr);
}

std::string_view trim_blanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const std::size_t begin = s.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kBlanks) + 1 - begin);
}

void append_cell_line(std::string& line, std::string_view indent, std::string_view tag,
                      std::string_view css, std::string_view text, Markup text_kind) {
  // Attribute escaping follows the text's format, so a caller passes just one kind for both.
  const Markup attr_kind =
      text_kind == Markup::XmlText ? Markup::XmlAttribute : Markup::HtmlAttribute;
  line.append(indent);
  line += '<';
  line.append(tag);
  // Empty CSS leaves the attribute out altogether, which makes an unstyled cell match the one
  // append_plain_row() writes.
  if (!css.empty()) {
    line.append(" style=\"");
    append_markup_escaped(line, css, attr_kind);
    line += '"';
  }
  line += '>';
  append_markup_escaped(line, text, text_kind);
  line.append("</");
  line.append(tag);
  line.append(">\n");
}

// A row element without styles, a line per cell: the row `depth` steps of two spaces in,
// its cells one step further.
void append_plain_row(std::string& out, std::size_t depth, std::string_view row_tag,
                      std::string_view cell_tag, std::span<const std::string_view> cells,
                      Markup kind) {
  // Eight spaces cover a depth of up to 3, where cells need 2 * 3 + 2. At depth 2 the row gets
  // four spaces and its cells six.
  constexpr std::string_view kSpaces = "        ";
  const std::string_view indent = kSpaces.substr(0, 2 * depth);
  const std::string_view cell_indent = kSpaces.substr(0, 2 * depth + 2);
  out.append(indent);
  out += '<';
  out.append(row_tag);
  out.append(">\n");
  for (std::string_view cell : cells) append_cell_line(out, cell_indent, cell_tag, {}, cell, kind);
  out.append(indent);
  out.append("</");
  out.append(row_tag);
  out.append(">\n");
}

// Depth 1 suits rows directly under the root, as in the batch output; depth 2 suits rows inside a
// sheet element.
template <std::size_t Depth>
class XmlRow final : public KeptRowFormatter {
 public:
  void format(std::span<const std::string_view> cells, std::string& out) override {
    append_plain_row(out, Depth, "row", "cell", cells, Markup::XmlText);
  }
};

// A table row without styles: what both pipelines make of every row past the page's styles.
class HtmlRow final : public KeptRowFormatter {
 public:
  void format(std::span<const std::string_view> cells, std::string& out) override {
    // Depth 1 gives the same two and four spaces that the styled rows spell out by hand; change
    // them together.
    append_plain_row(out, 1, "tr", "td", cells, Markup::HtmlText);
  }
};

using XmlFormatter = TextsRowFormatter<XmlRow<1>>;

// Takes no cell styles, so a row's bytes do not depend on its position and the formatter's output
// can be used for every row.
class XmlBatchWriter final : public IndependentRowsWriter<XmlFormatter> {
 public:
  using IndependentRowsWriter::IndependentRowsWriter;
  Status setup() override { return out_.write(kXmlHeader); }
  Status finish() override { return out_.write("</root>\n"); }
};

// Matches styles to rows by counting the rows written. Both row() and place_row() must advance
// that count exactly once per row, or later rows take the wrong styles.
class HtmlBatchWriter final : public BatchWriter {
 public:
  HtmlBatchWriter(BufferedOutput& out, const std::optional<CellStyleRows>& styles)
      : out_(out), styles_(styles) {}

  Status setup() override { return out_.write("<table>\n"); }
  std::unique_ptr<RowFormatter> make_formatter() const override {
    return std::make_unique<TextsRowFormatter<HtmlRow>>();
  }
  Status place_row(std::string_view sheet, std::span<const cells::JsonCell> cells,
                   std::string_view bytes, std::uint32_t) override {
    // Styles follow the rows written, so only rows past them can take the plain bytes.
    if (styles_ && written_ < styles_->size()) return row(sheet, cells);
    // Reached only by rows taking the plain bytes, as row() does its own counting. With styles for
    // two rows, rows 0 and 1 go through row() and row 2 is the first to arrive here.
    ++written_;
    return out_.write(bytes);
  }
  Status row(std::string_view, std::span<const cells::JsonCell> cells) override {
    line_.assign("  <tr>\n");
    for (std::size_t k = 0; k < cells.size(); ++k) {
      text_.clear();
      cells::append_json_value_text(text_, cells[k]);
      // Looked up before written_ is advanced below, since the count still has to be this row's
      // index.
      const nlohmann::json* style = style_of(k);
      const std::string css = style != nullptr ? batch_cell_css(*style) : std::string();
      append_cell_line(line_, "    ", "td", css, text_, Markup::HtmlText);
    }
    line_.append("  </tr>\n");
    ++written_;
    return out_.write(line_);
  }
  Status finish() override { return out_.write("</table>\n"); }

 private:
  // The style row is the number of rows written so far, the column the selected position.
  [[nodiscard]] const nlohmann::json* style_of(std::size_t k) const {
    // No styles, a row or column past their end, and an entry that is not an object all mean an
    // unstyled cell.
    if (!styles_ || written_ >= styles_->size()) return nullptr;
    const auto& row = (*styles_)[written_];
    if (k >= row.size() || !row[k].is_object()) return nullptr;
    return &row[k];
  }

  BufferedOutput& out_;
  // Held by reference, as is the output, so the caller's objects must outlive this writer.
  const std::optional<CellStyleRows>& styles_;
  std::uint64_t written_ = 0;
  // The two strings are members so that their capacity is reused from row to row.
  std::string line_;
  std::string text_;
};

}  // namespace

// Writes declarations in a fixed order, whatever the order of the JSON keys, with a space after
// each colon and semicolon. A red color and a bold weight give "color: red; font-weight: bold;"
// once the last space is trimmed. A style that is not an object gives an empty string.
std::string batch_cell_css(const nlohmann::json& style) {
  std::string css;
  if (!style.is_object()) return css;
  append_declaration(css, "background-color", string_value(style, "backgroundColor"), ": ", "; ");
  append_declaration(css, "color", string_value(style, "color"), ": ", "; ");
  append_declaration(css, "font-weight", string_value(style, "fontWeight"), ": ", "; ");
  append_declaration(css, "font-style", string_value(style, "fontStyle"), ": ", "; ");
  append_declaration(css, "text-align", string_value(style, "textAlign"), ": ", "; ");
  return std::string(trim_blanks(css));
}

// The sheets pipeline's form: no spaces between declarations, and more properties than
// batch_cell_css() handles. A red color and a bold weight give "color:red;font-weight:bold;".
std::string sheet_cell_css(const nlohmann::json& style) {
  std::string css;
  if (!style.is_object()) return css;
  const std::string* background = string_value(style, "backgroundColor");
  // A transparent background is left out, so the cell shows what the page's own rules give it,
  // such as the gray of a header cell.
  if (background != nullptr && *background != "transparent") {
    append_declaration(css, "background-color", background, ":", ";");
  }
  append_declaration(css, "color", string_value(style, "color"), ":", ";");
  append_declaration(css, "font-weight", string_value(style, "fontWeight"), ":", ";");
  append_declaration(css, "font-style", string_value(style, "fontStyle"), ":", ";");
  if (const auto it = style.find("fontSize"); it != style.end()) {
    // A number is taken as pixels, so 12.0 becomes font-size:12px. A string such as "1.5em" keeps
    // its own unit and goes through the usual value check.
    if (it->is_number()) {
      css.append("font-size:");
      append_css_number(css, *it);
      css.append("px;");
    } else if (it->is_string()) {
      append_declaration(css, "font-size", it->get_ptr<const std::string*>(), ":", ";");
    }
  }
  append_declaration(css, "font-family", string_value(style, "fontFamily"), ":", ";");
  append_declaration(css, "text-decoration", string_value(style, "textDecoration"), ":", ";");
  append_declaration(css, "text-align", string_value(style, "textAlign"), ":", ";");
  // Only the presence of a key counts: its value is not read, and one of the three is enough for a
  // border on all four sides.
  if (style.contains("border") || style.contains("borderTop") || style.contains("borderBottom")) {
    css.append("border:1px solid #000;");
  }
  return css;
}

std::unique_ptr<BatchWriter> make_xml_batch_writer(BatchContext& ctx) {
  return std::make_unique<XmlBatchWriter>(ctx.out);
}

std::unique_ptr<BatchWriter> make_html_batch_writer(BatchContext& ctx) {
  return std::make_unique<HtmlBatchWriter>(ctx.out, ctx.request.cellStyles);
}

Status write_xml_sheets(SheetsContext& ctx) {
  auto opened = open_text_output(ctx);
  if (!opened) return fail(std::move(opened.error()));
  BufferedOutput* out = *opened;
  if (auto st = out->write(kXmlHeader); !st) return st;
  // A factory rather than a single formatter, so each call yields a separate object.
  const KeptFormatterFactory make = [] { return std::make_unique<XmlRow<2>>(); };
  std::string line;
  for (const SheetRows& sheet : ctx.sheets) {
    line.assign("  <sheet name=\"");
    // The name lands inside double quotes, so it needs attribute escaping, unlike the HTML heading
    // below, which takes text escaping.
    append_markup_escaped(line, sheet.sheet->name, Markup::XmlAttribute);
    line.append("\">\n");
    if (auto st = out->write(line); !st) return st;
    auto visited = sheet.for_each_kept_formatted(
        make, [&](const KeptRow&, std::string_view row) -> Status { return out->write(row); });
    if (!visited) return visited;
    if (auto st = out->write("  </sheet>\n"); !st) return st;
  }
  if (auto st = out->write("</root>"); !st) return st;
  // Closing can itself fail, so its status is the function's result.
  return out->close();
}

Status write_html_sheets(SheetsContext& ctx) {
  auto opened = open_text_output(ctx);
  if (!opened) return fail(std::move(opened.error()));
  BufferedOutput* out = *opened;
  if (auto st = out->write(kHtmlHead); !st) return st;
  const KeptFormatterFactory make = [] { return std::make_unique<HtmlRow>(); };
  std::string line;
  for (const SheetRows& sheet : ctx.sheets) {
    line.assign("<h2>Sheet: ");
    append_markup_escaped(line, sheet.sheet->name, Markup::HtmlText);
    line.append("</h2>\n<table>\n");
    if (auto st = out->write(line); !st) return st;
    // Reset for each sheet, so every table gets its own header row.
    bool first = true;
    auto visited = sheet.for_each_kept_formatted(
        make, [&](const KeptRow& row, std::string_view plain) -> Status {
          // The first row visited is the header if the request asks for one, whatever its index.
          const bool header = ctx.request.options.includeHeader && first;
          // Cleared before the early return below, so the second row is not taken for a header
          // too.
          first = false;
          // Rows past the page's have no styles: the plain bytes are theirs.
          if (!header && row.index >= sheet.page_rows) return out->write(plain);
          line.assign("  <tr>\n");
          for (std::size_t k = 0; k < row.cells.size(); ++k) {
            const nlohmann::json* style = kept_cell_style(sheet, row, k);
            const std::string css = style != nullptr ? sheet_cell_css(*style) : std::string();
            // A header row comes this way even when it has no styles, because the prepared bytes
            // contain td cells and it needs th.
            append_cell_line(line, "    ", header ? "th" : "td", css, row.cells[k],
                             Markup::HtmlText);
          }
          line.append("  </tr>\n");
          return out->write(line);
        });
    if (!visited) return visited;
    if (auto st = out->write("</table>\n"); !st) return st;
  }
  if (auto st = out->write("</body>\n</html>"); !st) return st;
  return out->close();
}

}  // namespace ll::exports
