/*
 * Streams the shared strings part into one arena of text and a list of end offsets. The Reader
 * gathers the pieces of an item in a scratch string and commits it at the item's end tag, so entry
 * i spans offsets i to i + 1. An item without text still adds an offset, which keeps later indices
 * right: "ab", "", "c" give 0, 2, 2, 3.
 */
#include "sources/xlsx/shared_strings.hpp"

#include <algorithm>
#include <charconv>

#include "sources/xlsx/xml.hpp"

namespace ll::sources::xlsx {
namespace {

class Reader final : public XmlHandler {
 public:
  std::string* arena = nullptr;
  std::vector<std::uint32_t>* offsets = nullptr;

  void text(std::string_view piece) override {
    // One item alone may not outgrow the table's cap before its end is seen.
    if (item_.size() + piece.size() > kSharedTextCap) {
      collecting = false;
      return stop_with("Shared strings table exceeds 1 GiB or 67108864 entries");
    }
    item_.append(piece);
  }

  void start(std::string_view qname, std::span<const XmlAttr> attrs) override {
    const std::string_view local = local_name(qname);
    if (local == "sst") {
      // The declared count only sizes the first reservation, within reason.
      for (const XmlAttr& a : attrs) {
        if (local_name(a.name) != "uniqueCount") continue;
        std::uint64_t n = 0;
        std::from_chars(a.value.data(), a.value.data() + a.value.size(), n);
        // The extra slot is for the leading 0. A count that does not parse leaves n at 0, and a
        // huge one reserves no more than 1048577 slots here.
        offsets->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 20)) + 1);
      }
    } else if (local == "si") {
      ++in_item_;
      item_.clear();
    } else if (in_item_ > 0) {
      if (local == "rPh" || local == "phoneticPr") {
        ++skip_;
      } else if (local == "t" && skip_ == 0) {
        collecting = true;
      }
    }
  }

  void end(std::string_view qname) override {
    const std::string_view local = local_name(qname);
    if (local == "t") {
      collecting = false;
    } else if ((local == "rPh" || local == "phoneticPr") && skip_ > 0) {
      --skip_;
    } else if (local == "si" && in_item_ > 0) {
      --in_item_;
      // Decoded once the item is whole, since an escape may be split between two pieces of text.
      decode_escapes(item_);
      // offsets already holds one element more than there are entries, so ">" refuses entry
      // 67108865. The text cap of 2^30 also keeps each end offset within 32 bits.
      if (offsets->size() > kSharedCountCap || arena->size() + item_.size() > kSharedTextCap) {
        stop_with("Shared strings table exceeds 1 GiB or 67108864 entries");
        return;
      }
      arena->append(item_);
      offsets->push_back(static_cast<std::uint32_t>(arena->size()));
    }
  }

 private:
  std::string item_;  // text of the current <si>
  int in_item_ = 0;   // depth inside <si>
  int skip_ = 0;      // depth inside <rPh> / <phoneticPr>
};

}  // namespace

std::expected<SharedStrings, std::string> SharedStrings::read(const ZipPackage& zip,
                                                              std::string_view part) {
  SharedStrings table;
  table.offsets_.push_back(0);
  Reader reader;
  reader.arena = &table.arena_;
  reader.offsets = &table.offsets_;
  if (Status st = stream_part(zip, part, reader); !st)
    return std::unexpected(std::move(st.error()));
  return table;
}

}  // namespace ll::sources::xlsx
