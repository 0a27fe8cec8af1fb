/*
 * Lays out a Document on A4 pages and streams the PDF bytes to a sink through cairo.
 * Document::render creates the surface and a Renderer, which takes the elements in order and moves
 * a cursor, y_, down the page. Text passes through decode, which turns bytes into measured
 * characters with the help of one GlyphCache per face, then break_lines, then draw_line; tables do
 * this per cell and go out in bands that may end at a page edge. Layout works in points, while
 * margins and paddings arrive in millimetres. Errors stay in cairo's status or in SinkState until
 * render reports them.
 */
#include "export/writers/pdf/pdf_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include <cairo-pdf.h>
#include <fmt/format.h>

#include "cells/text.hpp"

namespace ll::exports::pdf {
namespace {

// 72 points and 25.4 mm make an inch, so the A4 width of 210 mm is about 595.3 points and the
// height of 297 mm about 841.9.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kPageWidth = 210 * kPointsPerMm;
constexpr double kPageHeight = 297 * kPointsPerMm;
constexpr double kLineFactor = 1.2;     // line height per point of font size
constexpr double kAscentFactor = 0.95;  // baseline below the line's top
constexpr double kFrameWidth = 0.5;     // points
constexpr double kInset = 1.0;          // points between a frame line and the cell's content
constexpr std::uint32_t kReplacement = cells::kReplacementChar;

struct CairoRelease {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_scaled_font_t* f) const { cairo_scaled_font_destroy(f); }
  void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoRelease>;
using ContextPtr = std::unique_ptr<cairo_t, CairoRelease>;
using ScaledFontPtr = std::unique_ptr<cairo_scaled_font_t, CairoRelease>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, CairoRelease>;

// Unhinted outlines and linear advances, so that measured widths are the drawn ones.
FontOptionsPtr unhinted_options() {
  FontOptionsPtr options(cairo_font_options_create());
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  return options;
}

// ---- Text decoding --------------------------------------------------------------------------

struct Char {
  std::uint32_t cp = 0;
  std::uint32_t glyph = 0;
  double advance = 0;  // points
  std::uint32_t run = 0;
  std::uint32_t byte = 0;  // where the character starts in its run's text
  std::uint32_t length = 0;
};

// The UTF-8 text that a character shows: its own bytes, or those of what replaced it.
std::string_view shown_bytes(const Char& c, std::string_view run_text) {
  // Follows the replacements made in decode: a control character has become the replacement
  // character and a tab a blank, so their source bytes must not reach cairo as the text.
  if (c.cp == kReplacement) return cells::kReplacementUtf8;
  if (c.cp == ' ') return " ";
  return run_text.substr(c.byte, c.length);
}

// Glyph and advance of every code point of one face, found once through cairo.
class GlyphCache {
 public:
  // Advances are measured at this size and divided by it, so one lookup serves any font size: 560
  // at 1000 becomes 0.56 per point, or 5.6 points at size 10. This holds only because hinting is
  // off.
  static constexpr double kReferenceSize = 1000;

  explicit GlyphCache(cairo_font_face_t* face) {
    cairo_matrix_t font_matrix;
    cairo_matrix_t ctm;
    cairo_matrix_init_scale(&font_matrix, kReferenceSize, kReferenceSize);
    cairo_matrix_init_identity(&ctm);
    font_.reset(cairo_scaled_font_create(face, &font_matrix, &ctm, unhinted_options().get()));
    dense_.assign(kDense, Entry{});
  }
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  [[nodiscard]] cairo_status_t status() const { return cairo_scaled_font_status(font_.get()); }

  struct Entry {
    std::uint32_t glyph = 0;
    double advance = -1;  // per point of font size; negative: not looked up yet
  };

  // `bytes` is the UTF-8 form of `cp`.
  const Entry& lookup(std::uint32_t cp, std::string_view bytes) {
    // Low code points index a table, the rest go to a hash map. The returned reference stays valid
    // through later lookups: dense_ keeps its size after the constructor, and an unordered_map
    // does not move its elements when it grows.
    if (cp < kDense) {
      Entry& e = dense_[cp];
      if (e.advance < 0) e = find(bytes);
      return e;
    }
    auto [it, inserted] = sparse_.try_emplace(cp);
    if (inserted) it->second = find(bytes);
    return it->second;
  }

 private:
  static constexpr std::uint32_t kDense = 0x3000;

  Entry find(std::string_view text) {
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    // A failed lookup yields glyph 0 with no advance. As 0 is not negative, lookup keeps that
    // result and does not ask cairo again.
    Entry e{0, 0};
    const cairo_status_t st = cairo_scaled_font_text_to_glyphs(
        font_.get(), 0, 0, text.data(), static_cast<int>(text.size()), &glyphs, &count, nullptr,
        nullptr, nullptr);
    if (st == CAIRO_STATUS_SUCCESS && count >= 1) {
      cairo_text_extents_t ext;
      cairo_scaled_font_glyph_extents(font_.get(), glyphs, 1, &ext);
      e.glyph = static_cast<std::uint32_t>(glyphs[0].index);
      e.advance = std::max(0.0, ext.x_advance / kReferenceSize);
    }
    cairo_glyph_free(glyphs);
    return e;
  }

  ScaledFontPtr font_;
  std::vector<Entry> dense_;
  std::unordered_map<std::uint32_t, Entry> sparse_;
};

// A half-open range of characters. The blank or line break at which a line was closed lies between
// two lines and belongs to neither.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  double width = 0;  // without trailing blanks
};

double span_width(const std::vector<Char>& chars, std::size_t begin, std::size_t end) {
  double w = 0;
  for (std::size_t i = begin; i < end; ++i) w += chars[i].advance;
  return w;
}

double trimmed_width(const std::vector<Char>& chars, std::size_t begin, std::size_t end) {
  while (end > begin && chars[end - 1].cp == ' ') --end;
  return span_width(chars, begin, end);
}

// Greedy breaking at blanks; a word wider than `max_width` breaks between characters, and
// every line but an empty one holds at least one character, so the result always ends.
std::vector<Line> break_lines(const std::vector<Char>& chars, double max_width) {
  // Example with advances of 5 and a width of 20: in "ab cd" the c ends exactly at 20 and stays,
  // but the d would reach 25, so the line closes at the blank as [0, 2) and the next starts at the
  // c with a width of 5. With a width of 12, "abcd" has no blank and splits into [0, 2) and [2,
  // 4).
  std::vector<Line> lines;
  std::size_t start = 0;
  std::size_t last_space = std::numeric_limits<std::size_t>::max();
  double width = 0;
  auto close = [&](std::size_t end) {
    lines.push_back({start, end, trimmed_width(chars, start, end)});
  };
  for (std::size_t j = 0; j < chars.size(); ++j) {
    const Char& c = chars[j];
    if (c.cp == '\n') {
      close(j);
      start = j + 1;
      width = 0;
      last_space = std::numeric_limits<std::size_t>::max();
      continue;
    }
    // A blank does not cause a break; it may run past the edge, since a line's width leaves out
    // trailing blanks. j > start keeps a lone character on its line even when it is too wide.
    if (c.cp != ' ' && j > start && width + c.advance > max_width) {
      if (last_space != std::numeric_limits<std::size_t>::max() && last_space > start) {
        close(last_space);
        start = last_space + 1;
        width = span_width(chars, start, j);
      }
      // Tested again because the word carried over from the blank may itself be too wide; it is
      // then cut before this character.
      if (j > start && width + c.advance > max_width) {
        close(j);
        start = j;
        width = 0;
      }
      last_space = std::numeric_limits<std::size_t>::max();
    }
    if (c.cp == ' ') last_space = j;
    width += c.advance;
  }
  // Runs even without characters, so the result has at least one line. An empty cell thus takes
  // the height of a line, and table() can rely on a row having lines to draw.
  close(chars.size());
  return lines;
}

// ---- Rendering ------------------------------------------------------------------------------

struct SinkState {
  const Document::Sink* sink = nullptr;
  std::optional<std::string> error;
};

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length) {
  auto* state = static_cast<SinkState*>(closure);
  // cairo may go on writing after a failure, so later calls are refused here. The sink's own text
  // is kept because cairo carries only a status code.
  if (state->error) return CAIRO_STATUS_WRITE_ERROR;
  auto st = (*state->sink)(std::string_view(reinterpret_cast<const char*>(data), length));
  if (!st) {
    state->error = std::move(st.error());
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

class Renderer {
 public:
  Renderer(cairo_t* cr, const std::array<fonts::FontFace, fonts::kFaceCount>& faces, double size,
           Spacing margins)
      : cr_(cr), faces_(faces), size_(size), line_(size * kLineFactor) {
    left_ = margins.left * kPointsPerMm;
    top_ = margins.top * kPointsPerMm;
    // Oversized margins still leave an area one point wide and one line high. With margins of 10
    // mm the printable width is about 538.6 points.
    right_ = std::max(left_ + 1, kPageWidth - margins.right * kPointsPerMm);
    bottom_ = std::max(top_ + line_, kPageHeight - margins.bottom * kPointsPerMm);
    y_ = top_;
    for (std::size_t i = 0; i < fonts::kFaceCount; ++i)
      caches_[i] = std::make_unique<GlyphCache>(faces[i].get());
    cairo_set_font_options(cr_, unhinted_options().get());
    cairo_set_font_size(cr_, size_);
    cairo_set_line_width(cr_, kFrameWidth);
  }

  [[nodiscard]] cairo_status_t status() const {
    for (const auto& c : caches_) {
      if (c->status() != CAIRO_STATUS_SUCCESS) return c->status();
    }
    return cairo_status(cr_);
  }

  // One blank in each face on the first page, so that all four are embedded.
  void mark_faces() {
    for (std::size_t i = 0; i < fonts::kFaceCount; ++i) draw_blank(i);
  }

  void element(const Element& e) {
    if (const auto* p = std::get_if<Paragraph>(&e)) paragraph(*p);
    // The cursor may pass the bottom margin here; the next line or row then opens a page by
    // itself.
    if (const auto* v = std::get_if<VerticalBreak>(&e)) y_ += std::max(0.0, v->lines) * line_;
    if (std::holds_alternative<PageBreak>(e)) new_page();
    if (const auto* t = std::get_if<Table>(&e)) table(*t);
  }

  // A page that a final page break opened still becomes a page of the document.
  void finish() {
    if (!page_used_) draw_blank(0);
  }

 private:
  // Speaks of the cursor, whereas page_used_ speaks of drawing: after mark_faces the first page is
  // used but still fresh. The page breaks in paragraph() and table() rely on it, since a fresh
  // page that is too small must not lead to yet another page.
  [[nodiscard]] bool page_fresh() const { return y_ <= top_ + 1e-6; }

  void new_page() {
    cairo_show_page(cr_);
    y_ = top_;
    page_used_ = false;
  }

  void draw_blank(std::size_t face) {
    const GlyphCache::Entry& e = caches_[face]->lookup(' ', " ");
    select(face, std::nullopt);
    cairo_glyph_t g{e.glyph, left_, top_};
    cairo_text_cluster_t cl{1, 1};
    cairo_show_text_glyphs(cr_, " ", 1, &g, 1, &cl, 1, cairo_text_cluster_flags_t{});
    page_used_ = true;
  }

  // Sets only what changed. face_ and color_ mirror the state of cr_, so code that alters the font
  // or colour in another way has to reset them, as draw_fragment does after cairo_restore.
  void select(std::size_t face, const std::optional<Rgb>& color) {
    if (face != face_) {
      cairo_set_font_face(cr_, faces_[face].get());
      cairo_set_font_size(cr_, size_);
      face_ = face;
    }
    const Rgb rgb = color.value_or(Rgb{});
    if (!(rgb == color_)) {
      cairo_set_source_rgb(cr_, rgb.red / 255.0, rgb.green / 255.0, rgb.blue / 255.0);
      color_ = rgb;
    }
  }

  static std::size_t face_index(const RunStyle& s) {
    return static_cast<std::size_t>(fonts::face_for(s.bold, s.italic));
  }

  std::vector<Char> decode(const Paragraph& p) {
    std::vector<Char> chars;
    for (std::size_t r = 0; r < p.runs.size(); ++r) {
      const std::string_view text = p.runs[r].text;
      GlyphCache& cache = *caches_[face_index(p.runs[r].style)];
      chars.reserve(chars.size() + text.size());
      for (std::size_t i = 0; i < text.size();) {
        const std::size_t begin = i;
        std::uint32_t cp = cells::next_code_point(text, i);
        if (cp == '\r') {
          // CRLF counts as one break: "a\r\nb" becomes three characters, with the break covering
          // bytes 1 and 2.
          if (i < text.size() && text[i] == '\n') ++i;
          cp = '\n';
        } else if (cp == '\t') {
          cp = ' ';
        } else if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp < 0xA0)) {
          cp = kReplacement;
        }
        Char c{cp,
               0,
               0,
               static_cast<std::uint32_t>(r),
               static_cast<std::uint32_t>(begin),
               static_cast<std::uint32_t>(i - begin)};
        if (cp != '\n') {
          const GlyphCache::Entry& e = cache.lookup(cp, shown_bytes(c, text));
          c.glyph = e.glyph;
          c.advance = e.advance * size_;
        }
        chars.push_back(c);
      }
    }
    return chars;
  }

  // Draws one line with its top at `top`, laid out from `x` across `width`.
  void draw_line(const Paragraph& p, const std::vector<Char>& chars, const Line& line, double x,
                 double width, double top) {
    // line.width leaves out trailing blanks, so they do not shift the text. In a width of 100 a
    // line of 60 starts 40 to the right, or 20 when centred.
    double pen = x;
    if (p.align == Align::Right) pen = x + width - line.width;
    if (p.align == Align::Center) pen = x + (width - line.width) / 2;
    const double baseline = top + size_ * kAscentFactor;
    for (std::size_t i = line.begin; i < line.end;) {
      const std::uint32_t run = chars[i].run;
      glyphs_.clear();
      clusters_.clear();
      utf8_.clear();
      for (; i < line.end && chars[i].run == run; ++i) {
        const Char& c = chars[i];
        glyphs_.push_back(cairo_glyph_t{c.glyph, pen, baseline});
        const std::string_view bytes = shown_bytes(c, p.runs[run].text);
        // One glyph per character, with the number of its UTF-8 bytes, such as 2 for "é". The
        // counts have to add up to the length of utf8_, or cairo rejects the call.
        clusters_.push_back(cairo_text_cluster_t{static_cast<int>(bytes.size()), 1});
        utf8_.append(bytes);
        pen += c.advance;
      }
      const RunStyle& style = p.runs[run].style;
      select(face_index(style), style.color);
      cairo_show_text_glyphs(cr_, utf8_.data(), static_cast<int>(utf8_.size()), glyphs_.data(),
                             static_cast<int>(glyphs_.size()), clusters_.data(),
                             static_cast<int>(clusters_.size()), cairo_text_cluster_flags_t{});
    }
    page_used_ = true;
  }

  void paragraph(const Paragraph& p) {
    const double pl = p.padding.left * kPointsPerMm;
    const double pr = p.padding.right * kPointsPerMm;
    const double width = std::max(0.0, right_ - left_ - pl - pr);
    const std::vector<Char> chars = decode(p);
    const std::vector<Line> lines = break_lines(chars, width);
    y_ += p.padding.top * kPointsPerMm;
    for (const Line& line : lines) {
      // Checked per line, so a paragraph may spread over pages. Its padding counts only before the
      // first and after the last line.
      if (y_ + line_ > bottom_ && !page_fresh()) new_page();
      draw_line(p, chars, line, left_ + pl, width, y_);
      y_ += line_;
    }
    y_ += p.padding.bottom * kPointsPerMm;
  }

  struct CellLayout {
    std::vector<Char> chars;
    std::vector<Line> lines;
    std::size_t next = 0;  // first line not drawn yet
    double pad_top = 0, pad_bottom = 0, pad_left = 0, pad_right = 0;
    bool clip = false;
  };

  void table(const Table& t) {
    const std::size_t n = t.columns();
    // Column edges from cumulative weights, so the last edge is exactly the right margin.
    std::vector<double> edges(n + 1);
    // Weights of 1 and 3 put the inner edge at a quarter of the printable width. Table keeps each
    // weight at 1 or more, so the sum is never 0.
    long double sum = 0;
    for (const std::uint64_t w : t.weights()) sum += static_cast<long double>(w);
    long double acc = 0;
    edges[0] = left_;
    for (std::size_t c = 0; c < n; ++c) {
      acc += static_cast<long double>(t.weights()[c]);
      edges[c + 1] =
          left_ + static_cast<double>((static_cast<long double>(right_ - left_) * acc) / sum);
    }
    edges[n] = right_;

    const std::vector<std::vector<Paragraph>>& rows = t.rows();
    std::vector<CellLayout> cells(n);
    bool table_top = true;  // the next fragment starts the table
    for (std::size_t r = 0; r < rows.size(); ++r) {
      double extra = 0;  // the largest vertical padding of the row, frame insets included
      for (std::size_t c = 0; c < n; ++c) {
        const Paragraph& p = rows[r][c];
        CellLayout& cell = cells[c];
        cell.pad_top = p.padding.top * kPointsPerMm;
        cell.pad_bottom = p.padding.bottom * kPointsPerMm;
        cell.pad_left = p.padding.left * kPointsPerMm;
        cell.pad_right = p.padding.right * kPointsPerMm;
        // May be negative in a narrow column. Breaking then works with 0, which cuts the text
        // between characters, and the clip test below catches the overflow.
        const double width = edges[c + 1] - edges[c] - cell.pad_left - cell.pad_right - 2 * kInset;
        cell.chars = decode(p);
        cell.lines = break_lines(cell.chars, std::max(0.0, width));
        cell.next = 0;
        // Clipping is reserved for content that can leave its cell: negative side padding, or a
        // line wider than the column, such as a single wide character. The small slack absorbs
        // rounding.
        cell.clip = cell.pad_left < 0 || cell.pad_right < 0;
        for (const Line& l : cell.lines) cell.clip = cell.clip || l.width > width + 1e-6;
        extra = std::max(extra, cell.pad_top + cell.pad_bottom + 2 * kInset);
      }
      const bool last_row = r + 1 == rows.size();
      for (;;) {
        std::size_t remaining = 0;
        for (const CellLayout& cell : cells)
          remaining = std::max(remaining, cell.lines.size() - cell.next);
        const double needed = extra + static_cast<double>(remaining) * line_;
        const double avail = bottom_ - y_;
        // A row that fits on an empty page is not split: it moves there whole. On a fresh page
        // this cannot repeat, since such a row then fits.
        if (needed > avail && !page_fresh() && needed <= bottom_ - top_) {
          new_page();
          continue;
        }
        std::size_t take = remaining;
        if (needed > avail) {
          // A row taller than a page fills what is left of this one. With lines of 12 points, an
          // `extra` of 14 and 100 points left, floor(86 / 12) gives 7 lines.
          const double fit = std::floor((avail - extra) / line_);
          take = fit < 1 ? 0 : static_cast<std::size_t>(fit);
          if (take == 0 && !page_fresh()) {
            new_page();
            continue;
          }
          // On a fresh page at least one line is drawn even if it does not fit, so that the loop
          // moves on. remaining is 1 or more here, as clamp requires.
          take = std::clamp<std::size_t>(take, 1, remaining);
        }
        const bool row_done = take >= remaining;
        draw_fragment(rows[r], cells, edges, take, table_top, last_row && row_done);
        table_top = false;
        if (row_done) break;
        new_page();
      }
    }
  }

  // Draws up to `take` lines of every cell as one band of the table, with its frame.
  void draw_fragment(const std::vector<Paragraph>& row, std::vector<CellLayout>& cells,
                     const std::vector<double>& edges, std::size_t take, bool table_top,
                     bool table_end) {
    // The band is as high as its tallest cell in this fragment; a cell whose lines are used up
    // still counts with its padding.
    double height = 0;
    for (const CellLayout& cell : cells) {
      const std::size_t shown = std::min(take, cell.lines.size() - cell.next);
      height = std::max(
          height, cell.pad_top + cell.pad_bottom + 2 * kInset + static_cast<double>(shown) * line_);
    }
    // Rows share the line between them, drawn as the top of the lower one. A row that starts or
    // goes on at the top of a new page gets none, unless the table begins there.
    const bool top_line = table_top || !page_fresh();
    for (std::size_t c = 0; c < cells.size(); ++c) {
      CellLayout& cell = cells[c];
      const std::size_t shown = std::min(take, cell.lines.size() - cell.next);
      if (shown == 0) continue;
      const double x = edges[c] + kInset + cell.pad_left;
      const double width = edges[c + 1] - edges[c] - 2 * kInset - cell.pad_left - cell.pad_right;
      if (cell.clip) {
        cairo_save(cr_);
        cairo_rectangle(cr_, edges[c], y_, edges[c + 1] - edges[c], height);
        cairo_clip(cr_);
      }
      double top = y_ + kInset + cell.pad_top;
      for (std::size_t k = 0; k < shown; ++k, top += line_) {
        draw_line(row[c], cell.chars, cell.lines[cell.next + k], x, std::max(0.0, width), top);
      }
      if (cell.clip) {
        cairo_restore(cr_);
        face_ = kNoFace;  // the restore brought back the font and colour of the save
        color_ = std::nullopt;
      }
      cell.next += shown;
    }
    // The frame takes the default colour, whatever the last cell used; the face does not matter
    // for strokes.
    select(face_ == kNoFace ? 0 : face_, std::nullopt);
    for (const double x : edges) {
      cairo_move_to(cr_, x, y_);
      cairo_line_to(cr_, x, y_ + height);
    }
    if (top_line) {
      cairo_move_to(cr_, edges.front(), y_);
      cairo_line_to(cr_, edges.back(), y_);
    }
    if (table_end) {
      cairo_move_to(cr_, edges.front(), y_ + height);
      cairo_line_to(cr_, edges.back(), y_ + height);
    }
    cairo_stroke(cr_);
    page_used_ = true;
    y_ += height;
  }

  static constexpr std::size_t kNoFace = std::numeric_limits<std::size_t>::max();

  cairo_t* cr_;
  const std::array<fonts::FontFace, fonts::kFaceCount>& faces_;
  std::array<std::unique_ptr<GlyphCache>, fonts::kFaceCount> caches_;
  double size_;
  double line_;
  double left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  double y_ = 0;
  bool page_used_ = false;
  std::size_t face_ = kNoFace;
  std::optional<Rgb> color_;
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<cairo_text_cluster_t> clusters_;
  std::string utf8_;
};

}  // namespace

Table::Table(std::vector<std::uint64_t> weights) : weights_(std::move(weights)) {
  if (weights_.empty()) weights_.push_back(1);
  for (std::uint64_t& w : weights_) w = std::max<std::uint64_t>(w, 1);
}

Status Table::add_row(std::vector<Paragraph> cells) {
  // table() indexes each row by column without a check, so a row of another length must not get
  // in.
  if (cells.size() != weights_.size()) {
    return fail(fmt::format("Table row has {} cells, but the table has {} columns", cells.size(),
                            weights_.size()));
  }
  rows_.push_back(std::move(cells));
  return {};
}

Document::Document(std::array<fonts::FontFace, fonts::kFaceCount> faces)
    : faces_(std::move(faces)) {}

Status Document::render(const Sink& sink) const {
  // Declared before the surface and so destroyed after it: cairo may call write_to_sink until the
  // surface is gone.
  SinkState state{&sink, std::nullopt};
  const SurfacePtr surface(
      cairo_pdf_surface_create_for_stream(&write_to_sink, &state, kPageWidth, kPageHeight));
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title_.c_str());
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  {
    // This scope ends the context and the renderer's fonts before the surface is finished; their
    // status has to be read inside it.
    const ContextPtr cr(cairo_create(surface.get()));
    Renderer renderer(cr.get(), faces_, font_size_, margins_);
    renderer.mark_faces();
    for (const Element& e : elements_) {
      if (renderer.status() != CAIRO_STATUS_SUCCESS || state.error) break;
      renderer.element(e);
    }
    renderer.finish();
    status = renderer.status();
  }
  // The trailer and the embedded font subsets are written here.
  cairo_surface_finish(surface.get());
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  // The sink's text comes first: it says more than cairo's general write error.
  if (state.error) return fail(std::move(*state.error));
  if (status != CAIRO_STATUS_SUCCESS) return fail(cairo_status_to_string(status));
  return {};
}

}  // namespace ll::exports::pdf
