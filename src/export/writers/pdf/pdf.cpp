/*
 * Builds a PDF from tabular data in two ways and hands its bytes to a BufferedOutput. Both ways
 * start from new_document, add a heading and one table per sheet, and end in render_into, so no
 * bytes are written until the whole document is in memory. The batch writer collects rows by sheet
 * name in row() and does the layout in finish(); write_pdf_sheets walks the sheets of its context,
 * applies cell styles and opens and closes its own output. column_weights fixes a table's column
 * count, and fit_to brings each row to it before Table::add_row checks it.
 */
#include "export/writers/pdf/pdf.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/writers/color.hpp"
#include "export/writers/pdf/pdf_layout.hpp"

namespace ll::exports {
namespace {

constexpr const char* kTitle = "Exported Data";
constexpr double kMarginMm = 10;
constexpr double kCellPaddingMm = 2;

std::expected<pdf::Document, std::string> new_document() {
  // The faces move into the document, which owns them from here on; a font that cannot be loaded
  // ends the export before any layout.
  auto faces = fonts::load_embedded_faces();
  if (!faces) return std::unexpected(std::move(faces.error()));
  pdf::Document doc(std::move(*faces));
  doc.set_title(kTitle);
  doc.set_margins(pdf::Spacing::all(kMarginMm));
  return doc;
}

pdf::Paragraph plain(std::string text) {
  pdf::Paragraph p;
  p.runs.push_back(pdf::Run{std::move(text), {}});
  return p;
}

void push_heading(pdf::Document& doc, std::string_view sheet_name) {
  doc.push(plain("Sheet: " + std::string(sheet_name)));
  doc.push(pdf::VerticalBreak{1});
}

// ncols from the first row (1 when it has no cells); each weight the longest text of its
// column in bytes, at least 1.
template <typename Rows, typename CellsOf>
std::vector<std::uint64_t> column_weights(const Rows& rows, CellsOf cells_of) {
  const std::size_t ncols =
      rows.empty() || cells_of(rows.front()).empty() ? 1 : cells_of(rows.front()).size();
  // Starting at 1 leaves even an empty column a share of the width. Rows "id", "name" and "7",
  // "blue whale" give the weights 2 and 10; bytes count, so "é" weighs 2.
  std::vector<std::uint64_t> weights(ncols, 1);
  for (const auto& row : rows) {
    const auto& cells = cells_of(row);
    const std::size_t n = std::min(ncols, cells.size());
    for (std::size_t c = 0; c < n; ++c)
      weights[c] = std::max<std::uint64_t>(weights[c], cells[c].size());
  }
  return weights;
}

// Rows of another width than the table are padded with empty cells or cut.
void fit_to(std::vector<pdf::Paragraph>& cells, std::size_t ncols, const pdf::Paragraph& filler) {
  if (cells.size() > ncols) cells.resize(ncols);
  while (cells.size() < ncols) cells.push_back(filler);
}

Status render_into(const pdf::Document& doc, BufferedOutput& out) {
  // The lambda borrows `out`, which render uses only until it returns. Closing is left to the
  // caller, so success here does not mean that the buffer is flushed.
  auto st = doc.render([&out](std::string_view bytes) { return out.write(bytes); });
  if (!st) return fail("Failed to save PDF: " + st.error());
  return {};
}

// Exact match on a string value: a null style, a missing key or a value of another type is false,
// so neither a numeric 700 nor "Bold" counts as "bold".
bool is_text(const nlohmann::json* style, const char* key, std::string_view value) {
  if (style == nullptr) return false;
  const auto it = style->find(key);
  return it != style->end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

pdf::Paragraph styled_cell(std::string_view text, const nlohmann::json* style) {
  pdf::Paragraph p = plain(std::string(text));
  p.padding = pdf::Spacing::all(kCellPaddingMm);
  if (style == nullptr) return p;
  pdf::RunStyle& run = p.runs.front().style;
  run.bold = is_text(style, "fontWeight", "bold");
  run.italic = is_text(style, "fontStyle", "italic");
  if (const auto it = style->find("color"); it != style->end() && it->is_string()) {
    run.color = parse_hex_color(it->get_ref<const std::string&>());
  }
  if (is_text(style, "textAlign", "right")) p.align = pdf::Align::Right;
  if (is_text(style, "textAlign", "center")) p.align = pdf::Align::Center;
  return p;
}

class PdfBatchWriter final : public BatchWriter {
 public:
  explicit PdfBatchWriter(BufferedOutput& out) : out_(out) {}

  [[nodiscard]] bool text_cells() const override { return true; }

  Status row(std::string_view sheet, std::span<const cells::JsonCell> cells) override {
    // groups_.size() is the index a new group is about to get; for a known sheet name try_emplace
    // ignores it and yields the stored one. The map holds indexes because groups_ moves its
    // elements as it grows. Sheets keep the order of their first rows.
    auto [it, inserted] = index_.try_emplace(std::string(sheet), groups_.size());
    if (inserted) groups_.push_back(Group{it->first, {}});
    std::vector<std::string>& texts = groups_[it->second].rows.emplace_back();
    texts.reserve(cells.size());
    for (const cells::JsonCell& c : cells) texts.push_back(cells::json_value_to_text(c));
    return {};
  }

  Status finish() override {
    std::size_t m = 1;
    // One size serves the whole document: the widest first row decides, so groups of 5 and 14
    // columns are both set in 6 points. front() relies on row() creating a group together with its
    // first row.
    for (const Group& g : groups_) m = std::max(m, g.rows.front().size());
    auto doc = new_document();
    if (!doc) return fail(std::move(doc.error()));
    doc->set_font_size(pdf_font_size(m));
    const pdf::Paragraph filler = plain({});
    for (Group& g : groups_) {
      push_heading(*doc, g.name);
      // The weights have to be taken before the loop below moves the texts out of the rows.
      pdf::Table table(column_weights(
          g.rows, [](const auto& r) -> const auto& { return r; }));
      for (std::vector<std::string>& texts : g.rows) {
        std::vector<pdf::Paragraph> cells;
        cells.reserve(table.columns());
        for (std::size_t c = 0; c < texts.size() && c < table.columns(); ++c)
          cells.push_back(plain(std::move(texts[c])));
        fit_to(cells, table.columns(), filler);
        if (auto st = table.add_row(std::move(cells)); !st) return st;
      }
      // Drops the emptied rows while the document grows. finish() can therefore run only once,
      // since front() above needs a row.
      g.rows = {};
      doc->push(std::move(table));
      doc->push(pdf::PageBreak{});
    }
    return render_into(*doc, out_);
  }

 private:
  struct Group {
    std::string name;
    std::vector<std::vector<std::string>> rows;  // never empty: a group starts with its first row
  };
  BufferedOutput& out_;
  std::vector<Group> groups_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

// The bounds are inclusive: 8 cells give 10 points, 9 give 8, 13 give 6 and 21 give 4.
double pdf_font_size(std::size_t cells_per_row) {
  if (cells_per_row <= 8) return 10;
  if (cells_per_row <= 12) return 8;
  if (cells_per_row <= 20) return 6;
  return 4;
}

std::unique_ptr<BatchWriter> make_pdf_batch_writer(BatchContext& ctx) {
  return std::make_unique<PdfBatchWriter>(ctx.out);
}

Status write_pdf_sheets(SheetsContext& ctx) {
  auto doc = new_document();
  if (!doc) return fail(std::move(doc.error()));
  pdf::Paragraph filler = plain({});
  filler.padding = pdf::Spacing::all(kCellPaddingMm);
  for (std::size_t i = 0; i < ctx.sheets.size(); ++i) {
    const SheetRows& sheet = ctx.sheets[i];
    // A sheet without kept rows leaves no trace, not even a heading.
    if (sheet.kept_rows == 0) continue;
    // The document is laid out whole: its column weights look at every row.
    auto held = hold_kept_rows(sheet);
    if (!held) return fail(std::move(held.error()));
    if (i != 0) doc->push(pdf::PageBreak{});
    doc->set_font_size(pdf_font_size(sheet.widest));
    push_heading(*doc, sheet.sheet->name);

    pdf::Table table(column_weights(
        held->kept, [](const KeptRow& r) -> const auto& { return r.cells; }));
    for (const KeptRow& row : held->kept) {
      ctx.progress.row();
      std::vector<pdf::Paragraph> cells;
      cells.reserve(table.columns());
      for (std::size_t k = 0; k < row.cells.size() && k < table.columns(); ++k) {
        cells.push_back(styled_cell(row.cells[k], kept_cell_style(sheet, row, k)));
      }
      fit_to(cells, table.columns(), filler);
      if (auto st = table.add_row(std::move(cells)); !st) return st;
    }
    doc->push(std::move(table));
  }

  // The output is opened only now, so a failure in the fonts or the rows returns before the target
  // path is touched.
  auto out = BufferedOutput::create(path_from_utf8(ctx.output_path));
  if (!out) return fail(std::move(out.error()));
  if (auto st = render_into(*doc, *out); !st) return st;
  // A failed last flush means the file lacks its end: reported, not ignored.
  if (auto st = out->close(); !st) return fail("Failed to save PDF: " + st.error());
  return {};
}

}  // namespace ll::exports
