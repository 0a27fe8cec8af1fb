// XML plumbing shared by the parts: namespace-blind names, pugixml loading and expat
// streaming, both refusing any DTD.
#pragma once
#include <expat.h>

#include <cstring>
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
[[nodiscard]] inline std::string_view local_name(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon != nullptr ? std::string_view(colon + 1) : std::string_view(name);
}

// First child element with that local name (null node when none).
[[nodiscard]] pugi::xml_node child_named(pugi::xml_node node, std::string_view local);
// Value of the first attribute with that local name, or nullptr.
[[nodiscard]] const char* attr_named(pugi::xml_node node, std::string_view local);

// Reads part `name` whole (under kSmallPartCap) into `doc`. A DTD is refused.
[[nodiscard]] Status load_part(const ZipPackage& zip, std::string_view name, pugi::xml_document& doc);

// User data of a streamed parse; handlers reach their own state through a derived type.
struct StreamContext {
  XML_Parser parser = nullptr;
  std::string error;  // set by a handler that stops the parse for a fault
  bool finished = false;

  void stop_with(std::string text) {
    if (error.empty()) error = std::move(text);
    XML_StopParser(parser, XML_FALSE);
  }
  // Stops the parse early; the result is success.
  void finish() {
    finished = true;
    XML_StopParser(parser, XML_FALSE);
  }
};

// Streams part `name` through expat in kChunkBytes chunks with the given handlers and
// `ctx` as user data. Fails on a DTD or entity declaration, on malformed XML and with any
// error a handler set.
[[nodiscard]] Status stream_part(const ZipPackage& zip, std::string_view name, StreamContext& ctx,
                                 XML_StartElementHandler start, XML_EndElementHandler end);

// Decodes the _xHHHH_ escapes of stored texts in place ("_x005F_" is the underscore); a
// surrogate pair is joined, a lone surrogate is left as written.
void decode_escapes(std::string& text);

}  // namespace ll::sources::xlsx
