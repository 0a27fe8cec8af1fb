// The worksheet side of the re-save: references, shared formulas, cells and column entries.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "export/writers/xlsx/ooxml_text.hpp"
#include "export/writers/xlsx/xlsx_resave_parts.hpp"

namespace ll::exports::resave {
namespace {

// Edits a worksheet part in place as an XML tree. SheetXml::load parses the bytes and indexes
// every row, cell, shared-formula group and array range by position; the later edits go through
// those indexes, so a cell made afterwards has to be entered in them too. Storing a value first
// detaches the cell from any formula it takes part in, and this is where the reference parser and
// translate_formula come in, rewriting a shared formula for each remaining cell. Creating cells,
// storing, styling and hiding set dirty_, while load and finish leave it alone. The order is load,
// then edits, then finish, then bytes(), because finish changes the dimension that is written out.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Column letters (1 to 3) to a 0-based column; nothing past XFD.
std::optional<std::uint32_t> parse_column(std::string_view letters) {
  // Three letters give at most 18278, so the sum below cannot overflow before the limit is
  // checked.
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  std::uint32_t n = 0;
  for (const char c : letters) {
    if (!is_letter(c)) return std::nullopt;
    // Letters are digits 1 to 26 with no zero: "AB" gives 1 * 26 + 2 = 28, returned as column 27,
    // and "XFD" gives exactly 16384, the last one accepted.
    n = n * 26 + static_cast<std::uint32_t>(upper(c) - 'A' + 1);
  }
  if (n > kMaxCols) return std::nullopt;
  return n - 1;
}

// Row digits to a 0-based row; nothing for 0 or past the last row.
std::optional<std::uint32_t> parse_row(std::string_view digits) {
  // Seven digits are enough for 1048576 and keep n far below the 32-bit limit. Leading zeros count
  // towards the seven.
  if (digits.empty() || digits.size() > 7) return std::nullopt;
  std::uint32_t n = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (n == 0 || n > kMaxRows) return std::nullopt;
  return n - 1;
}

// One reference part: [$]letters[$]digits, either half optional per `kind`.
struct RefParts {
  bool col_abs = false, row_abs = false;
  std::optional<std::uint32_t> col, row;
};

// Succeeds when the whole text is used up and each wanted half is present, so "A1B" and "A" fail
// when both halves are wanted. With one half wanted it reads an end of a whole-column or whole-row
// range, such as "$C" or "7".
std::optional<RefParts> split_ref(std::string_view t, bool want_col, bool want_row) {
  RefParts p;
  std::size_t i = 0;
  if (want_col) {
    if (i < t.size() && t[i] == '$') {
      p.col_abs = true;
      ++i;
    }
    const std::size_t start = i;
    while (i < t.size() && is_letter(t[i])) ++i;
    p.col = parse_column(t.substr(start, i - start));
    if (!p.col) return std::nullopt;
  }
  if (want_row) {
    if (i < t.size() && t[i] == '$') {
      p.row_abs = true;
      ++i;
    }
    p.row = parse_row(t.substr(i));
    if (!p.row) return std::nullopt;
    i = t.size();
  }
  // With no row wanted, anything left after the letters, such as the 1 of "A1", means this is not
  // a bare column.
  if (i != t.size()) return std::nullopt;
  return p;
}

// The part moved by (rows, cols) where relative; nothing when it leaves the worksheet.
std::optional<std::string> shift_parts(const RefParts& p, std::int64_t rows, std::int64_t cols) {
  std::string out;
  if (p.col) {
    // Signed 64-bit arithmetic lets a move to the left or upwards go below zero, where the bounds
    // check catches it instead of wrapping round. "$B3" moved by (2, 5) stays in column B and
    // becomes "$B5".
    const std::int64_t c = p.col_abs ? *p.col : std::int64_t{*p.col} + cols;
    if (c < 0 || c >= kMaxCols) return std::nullopt;
    if (p.col_abs) out += '$';
    out += column_letters(static_cast<std::uint32_t>(c));
  }
  if (p.row) {
    const std::int64_t r = p.row_abs ? *p.row : std::int64_t{*p.row} + rows;
    if (r < 0 || r >= kMaxRows) return std::nullopt;
    if (p.row_abs) out += '$';
    out += std::to_string(r + 1);
  }
  return out;
}

// Decides where a token ends in translate_formula. '$' is included so that "$A$1" is one token,
// and bytes from 0x80 up so that the tail of a UTF-8 name is not taken for a reference.
bool is_name_char(char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '$' || c == '\\' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Collects what pugixml saves, which arrives in chunks, into one string.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

// A null `before` means that no later sibling exists, so the new element goes last.
pugi::xml_node add_child_before(pugi::xml_node parent, pugi::xml_node before,
                                const std::string& name) {
  return before ? parent.insert_child_before(name.c_str(), before)
                : parent.append_child(name.c_str());
}

}  // namespace

std::optional<CellRef> parse_ref(std::string_view text) {
  const auto p = split_ref(text, true, true);
  if (!p) return std::nullopt;
  return CellRef{*p->row, *p->col};
}

// Inverse of parse_column. Since there is no zero digit, 1 is subtracted before each division:
// column 27 gives n = 28, remainder 1 ("B"), then n = 1, remainder 0 ("A"), hence "AB".
std::string column_letters(std::uint32_t col) {
  std::string s;
  std::uint32_t n = col + 1;
  while (n > 0) {
    const std::uint32_t rem = (n - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + rem));
    n = (n - 1) / 26;
  }
  return s;
}

std::string ref_text(CellRef at) { return column_letters(at.col) + std::to_string(at.row + 1); }

// Walks the formula once, copying everything that is not a reference. Quoted stretches and
// brackets are skipped whole, then numbers, and what is left is cut into name tokens that are
// tried as references. The two corners of "A1:B2" are separate tokens moved one by one, so one
// corner can turn into #REF! while the other survives.
std::string translate_formula(std::string_view f, std::int64_t rows, std::int64_t cols) {
  std::string out;
  out.reserve(f.size() + 8);
  std::size_t i = 0;
  const auto token_at = [&](std::size_t from) {
    std::size_t j = from;
    while (j < f.size() && is_name_char(f[j])) ++j;
    return f.substr(from, j - from);
  };
  while (i < f.size()) {
    const char c = f[i];
    if (c == '"' || c == '\'') {  // text, or a quoted sheet name
      const std::size_t start = i++;
      while (i < f.size()) {
        if (f[i] == c) {
          // A doubled quote stands for one quote inside the text, so it does not end it. A text
          // that is never closed runs to the end of the formula.
          if (i + 1 < f.size() && f[i + 1] == c) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      out.append(f.substr(start, i - start));
      continue;
    }
    if (c == '[') {  // structured reference or external book index
      const std::size_t start = i;
      int depth = 0;
      while (i < f.size()) {
        if (f[i] == '[') ++depth;
        // Brackets nest, as in Table1[[#All],[Q1]], so copying goes on until the outermost one
        // closes. Otherwise the Q1 in there would be moved like a cell.
        if (f[i] == ']' && --depth == 0) {
          ++i;
          break;
        }
        ++i;
      }
      out.append(f.substr(start, i - start));
      continue;
    }
    if (!is_name_char(c)) {
      out += c;
      ++i;
      continue;
    }
    // Looks at what was just written: a token glued to a preceding name character is the rest of a
    // longer word, and one after '#' belongs to an error value such as #NAME?. Neither may be read
    // as a reference.
    const bool prev_name = !out.empty() && (is_name_char(out.back()) || out.back() == '#');
    std::string_view tok = token_at(i);
    // Pure digits are let past this branch because they may open a whole-row range such as 1:3.
    // "1.5" or "1E" cannot, and is handled here.
    if (is_digit(c) && tok.find_first_not_of("0123456789") != std::string_view::npos) {
      // A number: digits, fraction, exponent; copied as written.
      std::size_t j = i;
      while (j < f.size() && (is_digit(f[j]) || f[j] == '.')) ++j;
      if (j < f.size() && (f[j] == 'e' || f[j] == 'E')) {
        std::size_t k = j + 1;
        // The sign is not a name character, so the token of "1E+5" is just "1E". The exponent is
        // therefore read from the formula itself, and taken when at least one digit follows.
        if (k < f.size() && (f[k] == '+' || f[k] == '-')) ++k;
        if (k < f.size() && is_digit(f[k])) {
          j = k;
          while (j < f.size() && is_digit(f[j])) ++j;
        }
      }
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    const std::size_t after = i + tok.size();
    const char next = after < f.size() ? f[after] : '\0';
    std::optional<std::string> moved;
    std::size_t consumed = tok.size();
    // A name before '(' is a function: LOG10 would otherwise pass as column LOG, row 10. A name
    // before '!' is a sheet.
    if (!prev_name && next != '(' && next != '!') {
      if (auto p = split_ref(tok, true, true)) {
        moved = shift_parts(*p, rows, cols);
        if (!moved) moved = "#REF!";
      } else if (next == ':') {
        // Whole columns (A:C) or whole rows (1:3).
        const std::string_view tok2 = token_at(after + 1);
        // Both ends must be of the same kind. Moved by (2, 1), "$A:C" becomes "$A:D" and "1:3"
        // becomes "3:5"; if either end leaves the worksheet, the whole range is replaced by a
        // single #REF!.
        for (const bool col_range : {true, false}) {
          auto p1 = split_ref(tok, col_range, !col_range);
          auto p2 = split_ref(tok2, col_range, !col_range);
          if (!p1 || !p2 || tok2.empty()) continue;
          auto m1 = shift_parts(*p1, rows, cols);
          auto m2 = shift_parts(*p2, rows, cols);
          moved = m1 && m2 ? *m1 + ":" + *m2 : std::string("#REF!");
          // The colon and the second end are already in `moved`, so they must be stepped over too
          // or they would be written twice.
          consumed = tok.size() + 1 + tok2.size();
          break;
        }
      }
    }
    if (moved) {
      out += *moved;
    } else {
      out.append(tok);
    }
    i += consumed;
  }
  return out;
}

bool parse_part(const std::string& bytes, pugi::xml_document& doc) {
  // The raw bytes are searched before parsing, so the same text inside a comment or CDATA section
  // also rejects the part.
  if (bytes.find("<!DOCTYPE") != std::string::npos) return false;
  // load_buffer works on its own copy, so the nodes do not depend on `bytes` afterwards.
  const pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), kParseFlags);
  return static_cast<bool>(r) && doc.document_element();
}

std::string serialize(const pugi::xml_document& doc) {
  StringWriter w;
  // format_no_declaration merely stops pugixml from adding a default declaration; one kept by
  // kParseFlags is still written. Raw format matters because added indentation would mix with the
  // whitespace texts that were kept.
  doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(w.out);
}

std::string prefix_of(pugi::xml_node node) {
  const std::string_view name(node.name());
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

// Matches by local name so that "x:row" and "row" are both found. The result is a null node when
// there is no match, which pugixml lets callers query and pass on without effect.
pugi::xml_node child_local(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && local_of(c) == local) return c;
  }
  return {};
}

// The view points into the node's own name, so it must not outlive the document.
std::string_view local_of(pugi::xml_node n) {
  std::string_view name(n.name());
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::optional<std::uint32_t> attr_u32(pugi::xml_node n, const char* name) {
  const pugi::xml_attribute a = n.attribute(name);
  if (!a) return std::nullopt;
  const std::string_view v(a.value());
  std::uint32_t out = 0;
  // from_chars takes no leading blank or plus sign and stops at the first odd character, so the
  // end pointer has to be checked as well: "12a" yields nothing rather than 12.
  const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

void set_attr(pugi::xml_node n, const char* name, const std::string& value) {
  pugi::xml_attribute a = n.attribute(name);
  if (!a) a = n.append_attribute(name);
  a.set_value(value.c_str());
}

namespace {

// Returns the top-left and bottom-right corners whichever way they are written, so "C5:A1" gives
// A1 and C5. A single reference is a range of one cell, and empty text gives nothing.
std::optional<std::pair<CellRef, CellRef>> parse_range(std::string_view text) {
  const std::size_t colon = text.find(':');
  const auto a = parse_ref(text.substr(0, colon));
  const auto b = colon == std::string_view::npos ? a : parse_ref(text.substr(colon + 1));
  if (!a || !b) return std::nullopt;
  return std::pair{CellRef{std::min(a->row, b->row), std::min(a->col, b->col)},
                   CellRef{std::max(a->row, b->row), std::max(a->col, b->col)}};
}

// Text of a number for <v>: the shortest round-trip digits.
std::string number_value_text(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

Status SheetXml::load(const std::string& bytes) {
  if (!parse_part(bytes, doc_)) return fail("worksheet part is not well-formed XML");
  worksheet_ = doc_.document_element();
  if (local_of(worksheet_) != "worksheet") return fail("worksheet part has no worksheet element");
  sheet_data_ = child_local(worksheet_, "sheetData");
  if (!sheet_data_) return fail("worksheet part has no sheetData");
  // Elements made later reuse this prefix, which puts them in the same namespace as the existing
  // rows and cells.
  prefix_ = prefix_of(sheet_data_);

  // Implicit row and cell positions are written out, so that cells added later cannot
  // move the ones that follow.
  std::int64_t prev_row = -1;
  for (pugi::xml_node row : sheet_data_.children()) {
    if (row.type() != pugi::node_element || local_of(row) != "row") continue;
    std::uint32_t r = 0;
    if (row.attribute("r")) {
      const auto n = attr_u32(row, "r");
      if (!n || *n == 0 || *n > kMaxRows) return fail("row number out of bounds");
      r = *n - 1;
    } else {
      if (prev_row + 1 >= kMaxRows) return fail("row number out of bounds");
      r = static_cast<std::uint32_t>(prev_row + 1);
      set_attr(row, "r", std::to_string(r + 1));
    }
    prev_row = r;
    // Node handles can be kept in the indexes because pugixml does not move a node when siblings
    // are inserted around it.
    rows_[r] = row;
    std::int64_t prev_col = -1;
    for (pugi::xml_node c : row.children()) {
      if (c.type() != pugi::node_element || local_of(c) != "c") continue;
      CellRef at{r, 0};
      if (const pugi::xml_attribute a = c.attribute("r")) {
        const auto ref = parse_ref(a.value());
        if (!ref) return fail("cell reference out of bounds");
        at = *ref;
      } else {
        if (prev_col + 1 >= kMaxCols) return fail("cell reference out of bounds");
        // A cell without a reference follows the one before it: after B1 it is C1, and at the
        // start of a row it is column A. Writing this out does not set dirty_, as the meaning
        // stays the same.
        at.col = static_cast<std::uint32_t>(prev_col + 1);
        set_attr(c, "r", ref_text(at));
      }
      prev_col = at.col;
      cells_[key(at)] = c;
      const pugi::xml_node f = child_local(c, "f");
      if (!f) continue;
      const std::string_view t(f.attribute("t").value());
      if (t == "shared") {
        Shared& group = shared_[f.attribute("si").value()];
        // The master is the cell that carries both the range and the formula text; the others just
        // name the group. A member met before its master is fine, since the group is created by
        // whichever comes first.
        if (f.attribute("ref") && f.text().get()[0] != '\0') {
          group.master = c;
          group.at = at;
        } else {
          group.members.emplace_back(c, at);
        }
      } else if (t == "array" || t == "dataTable") {
        // An entry whose range cannot be read is not recorded, so edits inside that range leave
        // its formula in place.
        if (const auto range = parse_range(f.attribute("ref").value())) {
          arrays_.push_back({c, range->first, range->second});
        }
      }
    }
  }
  return {};
}

pugi::xml_node SheetXml::cell(CellRef at, bool create) {
  if (const auto it = cells_.find(key(at)); it != cells_.end()) return it->second;
  if (!create) return {};
  dirty_ = true;
  pugi::xml_node row;
  if (const auto it = rows_.find(at.row); it != rows_.end()) {
    row = it->second;
  } else {
    // The first row with a higher number is the one to insert before, which keeps rows ascending
    // as the format demands.
    const auto next = rows_.upper_bound(at.row);
    row = add_child_before(sheet_data_, next == rows_.end() ? pugi::xml_node() : next->second,
                           prefix_ + "row");
    row.append_attribute("r").set_value(std::to_string(at.row + 1).c_str());
    rows_[at.row] = row;
  }
  row.remove_attribute("spans");  // the range of the row's cells may have grown
  pugi::xml_node before;
  for (pugi::xml_node c : row.children()) {
    if (c.type() != pugi::node_element) continue;
    if (local_of(c) != "c") {  // extLst comes after the cells
      before = c;
      break;
    }
    // load gave every cell a reference, so the first one further right marks the place that keeps
    // the columns ascending.
    const auto ref = parse_ref(c.attribute("r").value());
    if (ref && ref->col > at.col) {
      before = c;
      break;
    }
  }
  pugi::xml_node c = add_child_before(row, before, prefix_ + "c");
  c.append_attribute("r").set_value(ref_text(at).c_str());
  cells_[key(at)] = c;
  // The bounds grow to the smallest rectangle holding all the new cells; finish uses them.
  if (!made_) {
    made_ = std::pair{at, at};
  } else {
    made_->first = {std::min(made_->first.row, at.row), std::min(made_->first.col, at.col)};
    made_->second = {std::max(made_->second.row, at.row), std::max(made_->second.col, at.col)};
  }
  return c;
}

// Turns each remaining member into a cell with an ordinary formula of its own. It must run while
// the master still has its <f>, because the text is read from there. With master C2 holding
// "A2*$B$1", member C5 lies three rows down and gets "A5*$B$1".
void SheetXml::hand_on_shared(const std::string& si) {
  const auto it = shared_.find(si);
  if (it == shared_.end()) return;
  const Shared group = std::move(it->second);
  shared_.erase(it);
  const std::string formula = child_local(group.master, "f").text().get();
  for (const auto& [member, at] : group.members) {
    pugi::xml_node f = child_local(member, "f");
    // A member whose formula was already removed together with an array range has nothing to
    // rewrite.
    if (!f) continue;
    f.remove_attribute("t");
    f.remove_attribute("si");
    f.remove_attribute("ref");
    f.text().set(translate_formula(formula, std::int64_t{at.row} - group.at.row,
                                   std::int64_t{at.col} - group.at.col)
                     .c_str());
  }
}

// Detaches the cell from arrays first and then from its shared group, and drops its own <f> last,
// since hand_on_shared needs the master's text.
void SheetXml::remove_formula(CellRef at, pugi::xml_node c) {
  // An array formula over this cell cannot keep one of its cells changed.
  for (auto it = arrays_.begin(); it != arrays_.end();) {
    if (at.row >= it->first.row && at.row <= it->last.row && at.col >= it->first.col &&
        at.col <= it->last.col) {
      // The formula sits in the master cell, which may be a different cell from the one being
      // changed.
      it->master.remove_child(child_local(it->master, "f"));
      it = arrays_.erase(it);
    } else {
      ++it;
    }
  }
  const pugi::xml_node f = child_local(c, "f");
  if (!f) return;
  if (std::string_view(f.attribute("t").value()) == "shared") {
    const std::string si = f.attribute("si").value();
    if (const auto it = shared_.find(si); it != shared_.end()) {
      if (it->second.master == c) {
        hand_on_shared(si);
      } else {
        auto& m = it->second.members;
        // A member that leaves must also leave the list, or a later hand-on would visit a cell
        // that no longer belongs to the group.
        m.erase(std::remove_if(m.begin(), m.end(), [&](const auto& e) { return e.first == c; }),
                m.end());
      }
    }
  }
  c.remove_child(child_local(c, "f"));
}

void SheetXml::store(CellRef at, pugi::xml_node c, const StoredValue& value) {
  dirty_ = true;
  remove_formula(at, c);
  for (const char* child : {"v", "is"}) {
    while (pugi::xml_node n = child_local(c, child)) c.remove_child(n);
  }
  // The old type has to go: with t="s" left in place, a new number 5 would be read as an index
  // into the shared strings.
  c.remove_attribute("t");
  c.remove_attribute("vm");  // value metadata belonged to the old value
  c.remove_attribute("cm");
  // Taken after the old formula and value are gone, so what remains, such as an extLst, has to
  // follow the new value. The style attribute is untouched.
  const pugi::xml_node first = c.first_child();
  auto add_v = [&](const std::string& text) {
    pugi::xml_node v = first ? c.insert_child_before((prefix_ + "v").c_str(), first)
                             : c.append_child((prefix_ + "v").c_str());
    v.text().set(text.c_str());
  };
  switch (value.kind) {
    case StoredValue::Kind::Empty:
      // The cell element stays, without a value, so that its style is kept.
      break;
    case StoredValue::Kind::Number:
      add_v(number_value_text(value.number));
      break;
    case StoredValue::Kind::Boolean:
      c.append_attribute("t").set_value("b");
      add_v(value.boolean ? "1" : "0");
      break;
    case StoredValue::Kind::Error:
      c.append_attribute("t").set_value("e");
      add_v(value.text);
      break;
    case StoredValue::Kind::Text: {
      // The text is stored in the cell itself, so the shared strings part needs no change.
      c.append_attribute("t").set_value("inlineStr");
      pugi::xml_node is = first ? c.insert_child_before((prefix_ + "is").c_str(), first)
                                : c.append_child((prefix_ + "is").c_str());
      pugi::xml_node t = is.append_child((prefix_ + "t").c_str());
      // Without this, leading and trailing blanks could be dropped when the workbook is opened.
      t.append_attribute("xml:space").set_value("preserve");
      std::string scratch;
      const std::string_view stored = escape_ooxml_text(value.text, scratch);
      // The length is passed because a view need not end in a null character. `scratch` has to
      // live until here, as the view may point into it.
      t.text().set(stored.data(), stored.size());
      break;
    }
  }
}

void SheetXml::set_style(pugi::xml_node c, std::uint32_t xf) {
  dirty_ = true;
  set_attr(c, "s", std::to_string(xf));
}

void SheetXml::hide_column(std::uint32_t col) {
  dirty_ = true;
  const std::uint32_t n = col + 1;  // entries count columns from 1
  pugi::xml_node cols = child_local(worksheet_, "cols");
  // <cols> must come before <sheetData>.
  if (!cols) cols = worksheet_.insert_child_before((prefix_ + "cols").c_str(), sheet_data_);
  pugi::xml_node before;
  for (pugi::xml_node e : cols.children()) {
    if (e.type() != pugi::node_element || local_of(e) != "col") continue;
    const std::uint32_t lo = attr_u32(e, "min").value_or(0);
    // An entry without a readable max covers just its min, and one with neither gives 0 to 0,
    // which the test below passes over.
    const std::uint32_t hi = attr_u32(e, "max").value_or(lo);
    // Entries are taken to be in ascending order, so the first one beyond the column ends the
    // search and marks where a new entry goes.
    if (lo > n) {
      before = e;
      break;
    }
    if (n > hi) continue;
    if (lo < n) {  // the part before the column keeps the entry as it was
      // Both copies are made before the entry is hidden, so they keep its original width, style
      // and visibility. Hiding column 3 in an entry for 2 to 5 leaves 2 to 2, a hidden 3 to 3, and
      // 4 to 5.
      pugi::xml_node left = cols.insert_copy_before(e, e);
      set_attr(left, "max", std::to_string(n - 1));
    }
    if (hi > n) {
      pugi::xml_node right = cols.insert_copy_after(e, e);
      set_attr(right, "min", std::to_string(n + 1));
    }
    set_attr(e, "min", std::to_string(n));
    set_attr(e, "max", std::to_string(n));
    set_attr(e, "hidden", "1");
    return;
  }
  pugi::xml_node e = add_child_before(cols, before, prefix_ + "col");
  e.append_attribute("min").set_value(std::to_string(n).c_str());
  e.append_attribute("max").set_value(std::to_string(n).c_str());
  e.append_attribute("width").set_value("8.38");
  e.append_attribute("customWidth").set_value("1");
  e.append_attribute("hidden").set_value("1");
}

// Does nothing unless a cell was created, as changing existing cells cannot extend the used range.
// A missing <dimension> is optional in the format and is not added.
void SheetXml::finish() {
  if (!made_) return;
  pugi::xml_node dim = child_local(worksheet_, "dimension");
  if (!dim) return;
  CellRef lo = made_->first, hi = made_->second;
  // The old range is joined with the new cells, never shrunk: A1:C5 with E2 made here becomes
  // A1:E5.
  if (const auto old = parse_range(dim.attribute("ref").value())) {
    lo = {std::min(lo.row, old->first.row), std::min(lo.col, old->first.col)};
    hi = {std::max(hi.row, old->second.row), std::max(hi.col, old->second.col)};
  }
  set_attr(dim, "ref", lo == hi ? ref_text(lo) : ref_text(lo) + ":" + ref_text(hi));
}

}  // namespace ll::exports::resave
