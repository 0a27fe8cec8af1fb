#pragma once
// The stored form of a cell text in a workbook part, shared by every XLSX writer so that a
// text reads back the same whichever writer stored it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ll::exports {

// Returns `text` itself when it can be stored as it is, else its escaped form written into
// `scratch` (and a view of it, valid until `scratch` changes):
// - an underscore that starts what a reader would decode as _xHHHH_ (either case of the x,
//   either case of the digits) becomes _x005F_, so the text reads back as typed;
// - a code point that XML cannot carry (controls other than tab and line feed, U+FFFE,
//   U+FFFF) becomes _xHHHH_; a carriage return too, since XML readers turn it into a line feed;
// - bytes that are not UTF-8 (surrogates and overlong forms included) become _xFFFD_, once
//   for each maximal subpart, as cells::next_code_point counts them.
// Thread-safe; allocates only when something needs escaping.
[[nodiscard]] std::string_view escape_ooxml_text(std::string_view text, std::string& scratch);

// The length of a sheet or font name in UTF-16 units, as Excel counts it; nothing when the
// name is not valid UTF-8 or holds a control character, U+FFFE or U+FFFF, which Excel refuses.
[[nodiscard]] std::optional<std::size_t> name_length_in_units(std::string_view name);

}  // namespace ll::exports
