// Private to cells/: reuse of the string a JsonCell already holds.
#pragma once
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

}  // namespace ll::cells::detail
