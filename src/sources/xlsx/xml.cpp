/*
 * Reads package parts as XML in two ways. load_part reads a part whole into a pugixml DOM, which
 * child_named and attr_named search. stream_part tries stream_part_scanner first and falls back to
 * expat when that reports the input as unsupported; the expat path forwards events to an
 * XmlHandler, which can stop the parse from inside an event. Both load_part and the expat path
 * refuse a DTD. decode_escapes stands apart: it rewrites _xHHHH_ escapes in a string in place.
 */
#include "sources/xlsx/xml.hpp"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <expat.h>

namespace ll::sources::xlsx {
namespace {

// Drives an XmlHandler from expat callbacks.
struct Expat {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  // Tells a refused DTD from other parse failures, since stopping the parser also makes
  // XML_ParseBuffer fail.
  bool dtd = false;
  // Mirrors whether on_chars is registered with expat; starts false because stream_part_expat
  // registers no text handler.
  bool chars_on = false;
  std::vector<XmlAttr> attrs;

  // No exception may unwind through expat's C frames.
  template <typename Fn>
  void guard(Fn&& fn) {
    try {
      fn();
    } catch (const std::bad_alloc&) {
      handler->stop_with("Out of memory while reading the workbook");
    } catch (const std::exception& ex) {
      handler->stop_with(ex.what());
    }
  }

  void refuse_dtd() {
    dtd = true;
    XML_StopParser(parser, XML_FALSE);
  }
  // Character data is reported only while the handler collects.
  void sync() {
    if (handler->stopped()) {
      XML_StopParser(parser, XML_FALSE);
      return;
    }
    // Runs after start and end events but not after text, so a change the handler makes to
    // collecting inside text takes effect only at the next tag.
    if (handler->collecting != chars_on) {
      chars_on = handler->collecting;
      XML_SetCharacterDataHandler(parser, chars_on ? on_chars : nullptr);
    }
  }
  // Expat may split one run of text over several calls, so the handler has to append the pieces.
  static void XMLCALL on_chars(void* user, const XML_Char* s, int len) {
    auto* e = static_cast<Expat*>(user);
    if (e->handler->stopped()) return;
    e->guard([&] { e->handler->text(std::string_view(s, static_cast<std::size_t>(len))); });
    if (e->handler->stopped()) XML_StopParser(e->parser, XML_FALSE);
  }
  static void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** raw) {
    auto* e = static_cast<Expat*>(user);
    if (e->handler->stopped()) return;  // expat may report a few events after a stop
    e->guard([&] {
      e->attrs.clear();
      for (const XML_Char** a = raw; *a != nullptr; a += 2) e->attrs.push_back(XmlAttr{a[0], a[1]});
      e->handler->start(name, e->attrs);
    });
    e->sync();
  }
  static void XMLCALL on_end(void* user, const XML_Char* name) {
    auto* e = static_cast<Expat*>(user);
    if (e->handler->stopped()) return;
    e->guard([&] { e->handler->end(name); });
    e->sync();
  }
};

void XMLCALL on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<Expat*>(user)->refuse_dtd();
}

void XMLCALL on_entity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<Expat*>(user)->refuse_dtd();
}

int XMLCALL on_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                               const XML_Char*) {
  return XML_STATUS_ERROR;
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

std::optional<std::uint32_t> hex4(std::string_view s) {
  std::uint32_t v = 0;
  for (const char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return v;
}

// The code unit of an escape "_xHHHH_" starting at `at`, if there is one.
std::optional<std::uint32_t> escape_at(const std::string& s, std::size_t at) {
  // The seven characters are "_x", four hex digits and "_". The length test comes first and also
  // covers a start at the end of the string, which decode_escapes can pass when it looks for a
  // second escape.
  if (at + 7 > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_')
    return std::nullopt;
  return hex4(std::string_view(s).substr(at + 2, 4));
}

}  // namespace

// A null node has no children, so lookups can be chained without checks: a missing element gives a
// null node here and a null pointer from attr_named.
pugi::xml_node child_named(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && local_name(c.name()) == local) return c;
  }
  return {};
}

const char* attr_named(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (local_name(a.name()) == local) return a.value();
  }
  return nullptr;
}

std::string dtd_text(std::string_view part) {
  return "Part " + std::string(part) + " declares a DTD, which is not accepted";
}

Status load_part(const ZipPackage& zip, std::string_view name, pugi::xml_document& doc) {
  auto text = zip.read(name, kSmallPartCap);
  if (!text) return fail(std::move(text.error()));
  // pugixml skips a DTD silently; we refuse it outright, as the streamed parts do.
  if (text->find("<!DOCTYPE") != std::string::npos || text->find("<!ENTITY") != std::string::npos) {
    return fail(dtd_text(name));
  }
  // load_buffer copies the text, so doc stays usable after text is destroyed.
  const pugi::xml_parse_result parsed = doc.load_buffer(text->data(), text->size());
  if (!parsed) {
    return fail("Part " + std::string(name) + " is not well-formed XML (" + parsed.description() +
                " at byte " + std::to_string(parsed.offset) + ")");
  }
  return {};
}

Status stream_part_expat(const ZipPackage& zip, std::string_view name, XmlHandler& handler) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) return fail("Out of memory while reading " + std::string(name));
  XML_Parser p = parser.get();
  Expat driver;
  driver.parser = p;
  driver.handler = &handler;
  // Expat hands this pointer to each callback, so driver must outlive the last parse call.
  XML_SetUserData(p, &driver);
  XML_SetElementHandler(p, Expat::on_start, Expat::on_end);
  XML_SetStartDoctypeDeclHandler(p, on_doctype);
  XML_SetEntityDeclHandler(p, on_entity);
  XML_SetExternalEntityRefHandler(p, on_external_entity);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

  std::string xml_error;
  // The first callback lends expat's own buffer, so the bytes need no extra copy on their way in;
  // the second parses what was filled in and returns false to end the stream.
  const Status streamed = zip.stream(
      name,
      [&](std::size_t n) { return static_cast<char*>(XML_GetBuffer(p, static_cast<int>(n))); },
      [&](std::size_t filled, bool last) {
        if (XML_ParseBuffer(p, static_cast<int>(filled), last ? XML_TRUE : XML_FALSE) ==
            XML_STATUS_OK) {
          return !handler.stopped();
        }
        // A deliberate stop also lands here as an abort error, and must not be reported as
        // malformed XML.
        if (!handler.stopped() && !driver.dtd) {
          xml_error = "Part " + std::string(name) + " is not well-formed XML (byte " +
                      std::to_string(XML_GetCurrentByteIndex(p)) + ": " +
                      XML_ErrorString(XML_GetErrorCode(p)) + ")";
        }
        return false;
      });
  // The specific causes are checked before the stream's own status; a handler that stopped without
  // an error text gets that status.
  if (driver.dtd) return fail(dtd_text(name));
  if (!handler.error.empty()) return fail(std::move(handler.error));
  if (!xml_error.empty()) return fail(std::move(xml_error));
  return streamed;
}

Status stream_part(const ZipPackage& zip, std::string_view name, XmlHandler& handler) {
  bool unsupported = false;
  Status st = stream_part_scanner(zip, name, handler, unsupported);
  if (!unsupported) return st;
  return stream_part_expat(zip, name, handler);
}

// cp must be at most 0x10FFFF and no surrogate; decode_escapes ensures that for its calls. Example
// for the three-byte case: 0x20AC gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void decode_escapes(std::string& text) {
  std::size_t at = text.find("_x");
  if (at == std::string::npos) return;
  // Everything before the first "_x" is copied as is; text without it has already returned and is
  // not rebuilt.
  std::string out(text, 0, at);
  while (at < text.size()) {
    const auto unit = escape_at(text, at);
    if (!unit) {
      out += text[at++];
      continue;
    }
    std::uint32_t cp = *unit;
    std::size_t used = 7;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const auto low = escape_at(text, at + 7);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        // 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, from 14
        // characters of input.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        used = 14;
      } else {
        cp = 0xFFFFFFFF;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFFFFFF;
    }
    if (cp == 0xFFFFFFFF) {  // a lone surrogate would make invalid UTF-8: keep the escape text
      out.append(text, at, 7);
    } else {
      append_utf8(out, cp);
    }
    // Decoded output is not scanned again, so an escaped underscore protects what follows:
    // "_x005F_x0041_" becomes the literal text "_x0041_".
    at += used;
  }
  text = std::move(out);
}

}  // namespace ll::sources::xlsx
