/*
 * Picks the reader for a path by lower-casing the whole path with ICU and matching its ending; the
 * lowered copy serves only that match, and the file is never opened.
 */
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "cells/text.hpp"
#include "sources/sources.hpp"

namespace ll::sources {

std::string unicode_lower(std::string_view text) {
  // fromUTF8 turns a bad byte into U+FFFD, which the contract does not allow: lower-case
  // each valid stretch and copy the bad bytes through.
  std::string out;
  // Only a first guess: İ (2 bytes) lower-cases to 3.
  out.reserve(text.size());
  auto lower_valid = [&out](std::string_view part) {
    if (part.empty()) return;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(part.data(), static_cast<int32_t>(part.size())));
    u.toLower(icu::Locale::getRoot());
    icu::StringByteSink<std::string> sink(&out);
    u.toUTF8(sink);
  };
  std::size_t done = 0;
  while (done < text.size()) {
    std::string_view rest = text.substr(done);
    std::size_t valid = cells::utf8_valid_up_to(rest);
    lower_valid(rest.substr(0, valid));
    done += valid;
    // Stepping over one bad byte guarantees progress when valid is 0: "A\xFFB" gives "a\xFFb" in
    // two rounds.
    if (done < text.size()) out.push_back(text[done++]);
  }
  return out;
}

SourceType source_type(std::string_view path) {
  std::string lower = unicode_lower(path);
  std::string_view p = lower;
  if (p.size() < 4) return {};
  if (p.ends_with(".csv")) return {SourceKind::Delimited, ','};
  if (p.ends_with(".tsv") || p.ends_with(".txt")) return {SourceKind::Delimited, '\t'};
  if (p.ends_with(".xlsx") || p.ends_with(".xls")) return {SourceKind::Workbook, ','};
  return {};
}

}  // namespace ll::sources
