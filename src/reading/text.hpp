// Small text tests shared by the reading commands.
#pragma once
#include <string>
#include <string_view>

namespace ll::reading {

// ASCII lower-casing. Enough for the file-name tests here: no non-ASCII character lower-cases
// to the ASCII letters of the accepted extensions, so a full Unicode mapping would decide
// every ending test the same way.
[[nodiscard]] std::string ascii_lower(std::string_view text);

}  // namespace ll::reading
