// Private to cells/: reuse of the string a JsonCell already holds.
#pragma once
#include <cstring>

#include "cells/cells.hpp"

namespace ll::cells::detail {

// Clears and returns the cell's string, making it a string cell if it is not one, so a row
// converted into the same JsonRow again allocates only when a text outgrows its slot.
inline std::string& string_slot(JsonCell& cell) {
  if (auto* s = std::get_if<std::string>(&cell)) {
    s->clear();
    return *s;
  }
  return cell.emplace<std::string>();
}

// Sets the cell to a string holding `text`, reusing its buffer.
inline void assign_string(JsonCell& cell, std::string_view text) {
  std::string& s = string_slot(cell);
  // resize_and_overwrite skips both the zero fill of resize and assign's overlap checks.
  s.resize_and_overwrite(text.size(), [text](char* p, std::size_t) {
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return text.size();
  });
}

}  // namespace ll::cells::detail
