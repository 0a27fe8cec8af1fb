#include "sources/xlsx/shared_strings.hpp"

#include <algorithm>
#include <charconv>

#include "sources/xlsx/xml.hpp"

namespace ll::sources::xlsx {
namespace {

struct Reader : StreamContext {
  std::string* arena = nullptr;
  std::vector<std::uint32_t>* offsets = nullptr;
  std::string item;    // text of the current <si>
  int in_item = 0;     // depth inside <si>
  int skip = 0;        // depth inside <rPh> / <phoneticPr>
  bool in_text = false;
};

void XMLCALL on_text(void* user, const XML_Char* s, int len) {
  auto* r = static_cast<Reader*>(static_cast<StreamContext*>(user));
  try {
    r->item.append(s, static_cast<std::size_t>(len));
  } catch (const std::exception&) {
    r->stop_with("Out of memory while reading the shared strings");
  }
}

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto* r = static_cast<Reader*>(static_cast<StreamContext*>(user));
  const std::string_view local = local_name(name);
  if (local == "sst") {
    // The declared count only sizes the first reservation, within reason.
    for (const XML_Char** a = attrs; *a != nullptr; a += 2) {
      if (local_name(a[0]) != "uniqueCount") continue;
      std::uint64_t n = 0;
      const std::string_view v(a[1]);
      std::from_chars(v.data(), v.data() + v.size(), n);
      try {
        r->offsets->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 20)) + 1);
      } catch (const std::exception&) {
      }
    }
  } else if (local == "si") {
    ++r->in_item;
    r->item.clear();
  } else if (r->in_item > 0) {
    if (local == "rPh" || local == "phoneticPr") {
      ++r->skip;
    } else if (local == "t" && r->skip == 0) {
      r->in_text = true;
      XML_SetCharacterDataHandler(r->parser, on_text);
    }
  }
}

void XMLCALL on_end(void* user, const XML_Char* name) {
  auto* r = static_cast<Reader*>(static_cast<StreamContext*>(user));
  const std::string_view local = local_name(name);
  if (local == "t" && r->in_text) {
    r->in_text = false;
    XML_SetCharacterDataHandler(r->parser, nullptr);
  } else if ((local == "rPh" || local == "phoneticPr") && r->skip > 0) {
    --r->skip;
  } else if (local == "si" && r->in_item > 0) {
    --r->in_item;
    try {
      decode_escapes(r->item);
      if (r->offsets->size() > kSharedCountCap || r->arena->size() + r->item.size() > kSharedTextCap) {
        r->stop_with("Shared strings table exceeds 1 GiB or 67108864 entries");
        return;
      }
      r->arena->append(r->item);
      r->offsets->push_back(static_cast<std::uint32_t>(r->arena->size()));
    } catch (const std::exception&) {
      r->stop_with("Out of memory while reading the shared strings");
    }
  }
}

}  // namespace

std::expected<SharedStrings, std::string> SharedStrings::read(const ZipPackage& zip, std::string_view part) {
  SharedStrings table;
  table.offsets_.push_back(0);
  Reader reader;
  reader.arena = &table.arena_;
  reader.offsets = &table.offsets_;
  if (Status st = stream_part(zip, part, reader, on_start, on_end); !st) return std::unexpected(std::move(st.error()));
  table.arena_.shrink_to_fit();
  return table;
}

}  // namespace ll::sources::xlsx
