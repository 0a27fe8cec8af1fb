/*
 * Lower-cases A to Z byte by byte; UTF-8 multi-byte characters stay unchanged.
 */
#include "reading/text.hpp"

namespace ll::reading {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

}  // namespace ll::reading
