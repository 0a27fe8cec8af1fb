// Private to sources/: UTF-8 validation.
#pragma once
#include <cstddef>
#include <string_view>

namespace ll::sources::detail {

// Length of the longest valid UTF-8 prefix of `s` (s.size() when all of it is valid).
// Overlong forms, surrogates and code points above U+10FFFF are invalid; a sequence cut
// at the end counts as invalid from its first byte.
[[nodiscard]] std::size_t utf8_valid_up_to(std::string_view s);

}  // namespace ll::sources::detail
