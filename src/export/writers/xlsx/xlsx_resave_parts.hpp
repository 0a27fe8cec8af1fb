// Pieces of the workbook re-save: cell references and formulas, the worksheet part and the
// styles part as edited documents. Only xlsx_resave*.cpp and their tests use this header.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "cells/status.hpp"
#include "export/writers/color.hpp"

namespace ll::exports::resave {

// 0-based position of a worksheet cell.
struct CellRef {
  std::uint32_t row = 0, col = 0;
  friend bool operator==(CellRef, CellRef) = default;
};

inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxCols = 16384;

// "B3" (with or without '$') to {2, 1}; nothing outside the worksheet or for other text.
[[nodiscard]] std::optional<CellRef> parse_ref(std::string_view text);
[[nodiscard]] std::string column_letters(std::uint32_t col);
[[nodiscard]] std::string ref_text(CellRef at);

// The formula with its relative references moved by (rows, cols), as a shared formula reads
// at another cell of its group. A reference moved off the worksheet becomes #REF!. Texts,
// quoted sheet names, structured references and function names are left as they are.
[[nodiscard]] std::string translate_formula(std::string_view formula, std::int64_t rows,
                                            std::int64_t cols);

// Parser settings that keep what a part says: whitespace-only texts, comments, processing
// instructions and the declaration.
inline constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata |
                                        pugi::parse_declaration | pugi::parse_comments |
                                        pugi::parse_pi;

// Parses a part; nothing for malformed XML or a part that declares a DTD.
[[nodiscard]] bool parse_part(const std::string& bytes, pugi::xml_document& doc);
// The document as bytes, with no declaration added and no reformatting.
[[nodiscard]] std::string serialize(const pugi::xml_document& doc);

// The prefix ("x:" or "") of an element's qualified name, used for the elements we add.
[[nodiscard]] std::string prefix_of(pugi::xml_node node);
[[nodiscard]] pugi::xml_node child_local(pugi::xml_node node, std::string_view local);
[[nodiscard]] std::string_view local_of(pugi::xml_node node);
// An attribute as an unsigned number; nothing when absent or not a plain number.
[[nodiscard]] std::optional<std::uint32_t> attr_u32(pugi::xml_node node, const char* name);
void set_attr(pugi::xml_node node, const char* name, const std::string& value);

// A value to store in a cell.
struct StoredValue {
  enum class Kind { Empty, Number, Boolean, Error, Text } kind = Kind::Empty;
  double number = 0;
  bool boolean = false;
  std::string text;  // error text or the text itself
};

// One worksheet part, parsed for editing.
class SheetXml {
 public:
  // Fails for malformed XML, a worksheet without sheetData, or a reference out of bounds.
  [[nodiscard]] Status load(const std::string& bytes);

  // The cell element at `at`; with `create`, made (and its row too) in order when missing.
  [[nodiscard]] pugi::xml_node cell(CellRef at, bool create);
  // Stores `value` in the cell at `at` and removes its formula. A shared-formula master
  // hands its formula to the rest of its group first; an array formula whose range holds
  // the cell is removed, the other cells keeping their cached values.
  void store(CellRef at, pugi::xml_node c, const StoredValue& value);
  // Gives the cell format `xf`.
  void set_style(pugi::xml_node c, std::uint32_t xf);
  // Hides the 0-based column: an entry covering it is split so only it changes; a column
  // without an entry gets one 8.38 wide.
  void hide_column(std::uint32_t col);
  // Widens <dimension> over the cells made here.
  void finish();

  [[nodiscard]] bool dirty() const { return dirty_; }
  [[nodiscard]] std::string bytes() const { return serialize(doc_); }

 private:
  struct Shared {
    pugi::xml_node master;
    CellRef at;
    std::vector<std::pair<pugi::xml_node, CellRef>> members;
  };
  struct Array {
    pugi::xml_node master;
    CellRef first, last;
  };
  static std::uint64_t key(CellRef at) { return std::uint64_t{at.row} * kMaxCols + at.col; }
  void remove_formula(CellRef at, pugi::xml_node c);
  void hand_on_shared(const std::string& si);

  pugi::xml_document doc_;
  pugi::xml_node worksheet_, sheet_data_;
  std::string prefix_;
  std::map<std::uint32_t, pugi::xml_node> rows_;
  std::unordered_map<std::uint64_t, pugi::xml_node> cells_;
  std::map<std::string, Shared> shared_;
  std::vector<Array> arrays_;
  std::optional<std::pair<CellRef, CellRef>> made_;  // bounds of the cells made here
  bool dirty_ = false;
};

// What a page cell style asks of its cell's format.
struct StyleRequest {
  std::optional<Rgb> fill;
  std::optional<Rgb> font_color;
  bool bold = false;
  bool italic = false;
  std::optional<std::string> horizontal;  // "left", "center" or "right"
};

// The styles part, parsed for editing. Formats are cloned, never edited in place, and the
// clones are shared by every cell asking the same of the same format.
class StyleTable {
 public:
  // An absent part (empty bytes) starts the minimal table a workbook needs.
  [[nodiscard]] Status load(const std::string& bytes, bool present);
  // The format index that gives format `base` what `request` asks; `base` itself when it
  // already has it.
  [[nodiscard]] std::uint32_t apply(std::uint32_t base, const StyleRequest& request);

  [[nodiscard]] bool dirty() const { return dirty_; }
  [[nodiscard]] std::string bytes() const { return serialize(doc_); }

 private:
  pugi::xml_node ensure(std::string_view local);
  std::uint32_t font_for(std::optional<std::uint32_t> base, const StyleRequest& request);
  std::uint32_t fill_for(Rgb rgb);
  void recount(pugi::xml_node list, std::size_t count);

  pugi::xml_document doc_;
  pugi::xml_node root_;
  std::string prefix_;
  std::vector<pugi::xml_node> fonts_, fills_, xfs_;
  std::map<std::string, std::uint32_t> cache_;
  bool dirty_ = false;
};

}  // namespace ll::exports::resave
