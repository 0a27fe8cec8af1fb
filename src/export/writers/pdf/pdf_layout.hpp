// A small document model for the PDF writer: paragraphs of styled runs, vertical and page
// breaks, and framed tables with weighted columns, rendered on A4 pages through cairo.
//
// Layout never loops and never overflows: a line holds at least one character, a word wider
// than its column breaks between characters, each table cell is clipped to its frame, and a
// row taller than the page continues on the next one at a line boundary.
//
// A Document is used from one thread at a time; documents on different threads share
// nothing but the process-wide FreeType library of fonts.hpp.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cells/status.hpp"
#include "export/writers/color.hpp"
#include "export/writers/pdf/fonts.hpp"

namespace ll::exports::pdf {

struct RunStyle {
  bool bold = false;
  bool italic = false;
  std::optional<Rgb> color;  // black when absent
};

struct Run {
  std::string text;  // UTF-8; invalid bytes show as U+FFFD, LF / CR / CRLF break the line
  RunStyle style;
};

enum class Align : std::uint8_t { Left, Right, Center };

// Millimetres on each side.
struct Spacing {
  double top = 0, right = 0, bottom = 0, left = 0;
  [[nodiscard]] static constexpr Spacing all(double mm) { return {mm, mm, mm, mm}; }
};

struct Paragraph {
  std::vector<Run> runs;
  Align align = Align::Left;
  Spacing padding;
};

// A vertical gap of a number of lines of the base font size.
struct VerticalBreak {
  double lines = 1;
};

struct PageBreak {};

// Columns take their share of the printable width by weight; lines between all cells and a
// frame round the table, open along an edge where the table breaks onto another page.
class Table {
 public:
  // An empty list makes one column; a weight of 0 counts as 1.
  explicit Table(std::vector<std::uint64_t> weights);
  // Error when the row's cell count differs from the column count.
  [[nodiscard]] Status add_row(std::vector<Paragraph> cells);

  [[nodiscard]] std::size_t columns() const { return weights_.size(); }
  [[nodiscard]] const std::vector<std::uint64_t>& weights() const { return weights_; }
  [[nodiscard]] const std::vector<std::vector<Paragraph>>& rows() const { return rows_; }

 private:
  std::vector<std::uint64_t> weights_;
  std::vector<std::vector<Paragraph>> rows_;
};

using Element = std::variant<Paragraph, VerticalBreak, PageBreak, Table>;

class Document {
 public:
  // Regular, bold, italic, bold italic.
  explicit Document(std::array<fonts::FontFace, fonts::kFaceCount> faces);

  void set_title(std::string title) { title_ = std::move(title); }
  void set_font_size(double points) { font_size_ = points; }
  void set_margins(Spacing mm) { margins_ = mm; }
  void push(Element element) { elements_.push_back(std::move(element)); }

  [[nodiscard]] const std::vector<Element>& elements() const { return elements_; }
  [[nodiscard]] double font_size() const { return font_size_; }

  // Renders the pages into `sink`, which receives the PDF bytes in order and is not called
  // again after its first error. A page break starts a new page, even at the very end; an
  // empty document is one blank page. Error: the sink's text, or cairo's.
  using Sink = std::function<Status(std::string_view bytes)>;
  [[nodiscard]] Status render(const Sink& sink) const;

 private:
  std::array<fonts::FontFace, fonts::kFaceCount> faces_;
  std::string title_;
  double font_size_ = 10;
  Spacing margins_;
  std::vector<Element> elements_;
};

}  // namespace ll::exports::pdf
