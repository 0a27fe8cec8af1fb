// Which number formats show dates and times.
#include <cctype>

#include "sources/xlsx/styles.hpp"

namespace ll::sources::xlsx {

bool is_date_code(std::string_view code) {
  const std::size_t n = code.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(code[i])));
    switch (c) {
      case '"': {  // literal text
        const std::size_t close = code.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        i = close;
        break;
      }
      case '\\':  // escaped character
      case '_':   // space as wide as the next character
      case '*':   // fill with the next character
        ++i;
        break;
      case '[': {
        const std::size_t close = code.find(']', i + 1);
        if (close == std::string_view::npos) return false;
        // Elapsed time ([h], [mm], [ss]) is a time; colours, locales and conditions are not.
        const std::string_view inner = code.substr(i + 1, close - i - 1);
        if (!inner.empty()) {
          const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(inner[0])));
          bool same = first == 'h' || first == 'm' || first == 's';
          for (const char k : inner)
            same = same && std::tolower(static_cast<unsigned char>(k)) == first;
          if (same) return true;
        }
        i = close;
        break;
      }
      case 'd':
      case 'm':
      case 'y':
      case 'h':
      case 's':
        return true;
      case 'a':
        if (i + 2 < n && code[i + 1] == '/' &&
            std::tolower(static_cast<unsigned char>(code[i + 2])) == 'p') {
          return true;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

bool is_date_format(std::uint32_t id, const std::string* code) {
  if (code != nullptr) return is_date_code(*code);
  // Built-in date and time formats, with the East-Asian date ids.
  return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) ||
         (id >= 50 && id <= 58);
}

}  // namespace ll::sources::xlsx
