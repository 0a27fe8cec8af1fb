// XML plumbing shared by the parts: namespace-blind names, pugixml loading and expat
// streaming, both refusing any DTD.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "cells/status.hpp"
#include "sources/xlsx/zip_package.hpp"

namespace ll::sources::xlsx {

// Cap of the inflated size of every part held whole in memory.
inline constexpr std::size_t kSmallPartCap = std::size_t{64} << 20;

// Name without its prefix: writers use any prefix for the SpreadsheetML namespace, and
// Strict books another namespace with the same local names.
[[nodiscard]] inline std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}
[[nodiscard]] inline std::string_view local_name(const char* name) {
  return local_name(std::string_view(name));
}

// First child element with that local name (null node when none).
[[nodiscard]] pugi::xml_node child_named(pugi::xml_node node, std::string_view local);
// Value of the first attribute with that local name, or nullptr.
[[nodiscard]] const char* attr_named(pugi::xml_node node, std::string_view local);

// "Part <name> declares a DTD, which is not accepted".
[[nodiscard]] std::string dtd_text(std::string_view part);

// Reads part `name` whole (under kSmallPartCap) into `doc`. A DTD is refused.
[[nodiscard]] Status load_part(const ZipPackage& zip, std::string_view name,
                               pugi::xml_document& doc);

struct XmlAttr {
  std::string_view name, value;  // value with its references resolved
};

// Receives the events of a streamed part. Texts arrive only while `collecting` is set,
// possibly in several pieces; that is what keeps a pass over a sheet cheap.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start(std::string_view qname, std::span<const XmlAttr> attrs) = 0;
  virtual void end(std::string_view qname) = 0;
  virtual void text(std::string_view piece) = 0;

  bool collecting = false;
  std::string error;  // set by a handler that stops the parse for a fault
  bool finished = false;

  void stop_with(std::string text) {
    if (error.empty()) error = std::move(text);
  }
  // Stops the parse early; the result is success.
  void finish() { finished = true; }
  [[nodiscard]] bool stopped() const { return finished || !error.empty(); }
};

// Streams part `name` in kChunkBytes chunks to `handler`. UTF-8 parts go through our own
// scanner (a full expat pass costs more than the rest of reading a sheet); parts in any
// other encoding go through expat. Both refuse a DTD and fail on malformed XML; a
// handler's error is returned as it set it.
[[nodiscard]] Status stream_part(const ZipPackage& zip, std::string_view name, XmlHandler& handler);
// The same through expat alone.
[[nodiscard]] Status stream_part_expat(const ZipPackage& zip, std::string_view name,
                                       XmlHandler& handler);
// The same through our scanner alone; sets `unsupported` (and delivers no event) for a
// part that is not in UTF-8.
[[nodiscard]] Status stream_part_scanner(const ZipPackage& zip, std::string_view name,
                                         XmlHandler& handler, bool& unsupported);

// Appends code point `cp` (not a surrogate, at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, std::uint32_t cp);

// Decodes the _xHHHH_ escapes of stored texts in place ("_x005F_" is the underscore); a
// surrogate pair is joined, a lone surrogate is left as written.
void decode_escapes(std::string& text);

}  // namespace ll::sources::xlsx
