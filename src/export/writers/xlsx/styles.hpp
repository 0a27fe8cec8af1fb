// Cell formats of new workbooks: the settings a CellStyle gives, and the styles part that
// holds one format per distinct set of settings. Private to the XLSX writer.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace ll::exports {

enum class Align : std::uint8_t { None, Left, Center, Right };

inline constexpr std::uint32_t kNoColor = 0xFFFFFFFF;

// The settings of one cell format; every one unset by default.
struct FormatSettings {
  std::uint32_t background = kNoColor;  // solid fill, 0xRRGGBB
  std::uint32_t font_color = kNoColor;
  double size = 0;   // points; 0 is unset
  std::string font;  // empty is unset
  Align align = Align::None;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool border = false;  // thin on all four sides

  [[nodiscard]] bool is_empty() const;
  friend bool operator==(const FormatSettings&, const FormatSettings&) = default;
};

// Applies a CellStyle object: the batch pipeline reads backgroundColor, color, fontWeight and
// fontStyle (`all_keys` false), the multi-sheet pipeline all ten keys. Values that do not
// count leave their setting unset.
void apply_cell_style(const nlohmann::json& style, bool all_keys, FormatSettings& settings);

// The formats a workbook uses, each numbered once in order of first use (0 is the default).
class StyleTable {
 public:
  // The format number for `s`; 0 for empty settings. Allocates on a new format only.
  [[nodiscard]] std::uint32_t format_of(const FormatSettings& s);
  // xl/styles.xml with every format numbered so far.
  [[nodiscard]] std::string styles_xml() const;

 private:
  struct Hash {
    std::size_t operator()(const FormatSettings& s) const;
  };
  std::unordered_map<FormatSettings, std::uint32_t, Hash> numbers_;
  std::vector<const FormatSettings*> formats_;  // by number less one; keys of numbers_
};

}  // namespace ll::exports
