/*
 * Reads a zip package entry by entry and stops at the first one that does not come back whole.
 * check_package opens the archive, asks libzip for each entry's recorded facts and sends plain
 * deflated entries through check_deflated, the rest through libzip's own reader. Both paths feed
 * the unpacked bytes to one PartCheck per entry, which keeps a running size plus the first and
 * last bytes, so a large part is never held in memory. PartCheck::finish judges the part and must
 * come after the last take.
 */
#include "export/writers/xlsx/package_check.hpp"

#include <zip.h>

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ll::exports {
namespace {

// Discarding closes the archive without writing anything, which suits one opened for reading.
// unique_ptr does not call this for a null handle, so a failed open needs no check here.
struct ZipDiscard {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool is_xml_part(std::string_view name) {
  return name.ends_with(".xml") || name.ends_with(".rels");
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The root element's name: the first tag that is no declaration, comment or doctype.
std::string_view root_name(std::string_view head) {
  std::size_t at = 0;
  for (;;) {
    at = head.find('<', at);
    if (at == std::string_view::npos || at + 1 >= head.size()) return {};
    // A declaration or doctype starts with "?" or "!", so the search moves one character on to the
    // next "<".
    if (head[at + 1] != '?' && head[at + 1] != '!') break;
    ++at;
  }
  std::size_t end = at + 1;
  while (end < head.size() && !is_space(head[end]) && head[end] != '>' && head[end] != '/') ++end;
  if (end == head.size()) return {};  // the name runs past what was kept
  return head.substr(at + 1, end - at - 1);
}

// An empty root name counts as failure, so a part too short to show its root is reported as
// incomplete. Line ends or blanks after the end tag are dropped before the comparison.
bool ends_with_root_end_tag(std::string_view head, std::string_view tail) {
  const std::string_view root = root_name(head);
  if (root.empty()) return false;
  while (!tail.empty() && is_space(tail.back())) tail.remove_suffix(1);
  const std::string end_tag = "</" + std::string(root) + ">";
  return tail.ends_with(end_tag);
}

// Reads one part through `read` (bytes into the buffer, 0 at the end, negative on error) and
// checks its size and, for XML, its root end tag.
class PartCheck {
 public:
  explicit PartCheck(std::string name) : name_(std::move(name)), xml_(is_xml_part(name_)) {}

  void take(const char* bytes, std::size_t got) {
    total_ += got;
    if (!xml_) return;
    if (head_.size() < kHeadBytes) head_.append(bytes, std::min(got, kHeadBytes - head_.size()));
    // Only the last 256 bytes of a piece can matter. The old tail is kept in front of them until
    // the trim, so an end tag split over two pieces is joined again: 100 bytes, then 200, make
    // 300, and the first 44 go.
    const std::size_t from = got > kTailBytes ? got - kTailBytes : 0;
    tail_.append(bytes + from, got - from);
    if (tail_.size() > kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
  }

  [[nodiscard]] Status finish(const zip_stat_t& st) const {
    // The size is compared only when libzip marks it as known. A part that is not XML has no other
    // test here.
    if (((st.valid & ZIP_STAT_SIZE) != 0 && total_ != st.size) ||
        (xml_ && !ends_with_root_end_tag(head_, tail_))) {
      return fail(name_ + " is incomplete");
    }
    return {};
  }

  const std::string& name() const { return name_; }

 private:
  static constexpr std::size_t kHeadBytes = 512;  // room for the declaration and the root's name
  static constexpr std::size_t kTailBytes = 256;
  std::string name_;
  bool xml_;
  std::string head_, tail_;
  zip_uint64_t total_ = 0;
};

// A deflated part, inflated by igzip (several times faster than zlib on large sheets), its
// CRC-32 compared with the entry's.
Status check_deflated(zip_t* zip, zip_uint64_t index, const zip_stat_t& st, PartCheck& part,
                      std::vector<char>& in, std::vector<char>& out) {
  // The compressed flag makes libzip hand over the raw deflate bytes, so it neither inflates nor
  // checks them; size and CRC have to be compared in this function.
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip, index, ZIP_FL_COMPRESSED));
  if (!file) return fail(part.name() + " does not read back: " + zip_strerror(zip));
  inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP_NO_HDR;  // the same CRC-32 as zip's
  bool at_end = false;
  while (!at_end) {
    const zip_int64_t n = zip_fread(file.get(), in.data(), in.size());
    if (n < 0) return fail(part.name() + " does not read back: " + zip_file_strerror(file.get()));
    // Input that runs out before the final deflate block leaves at_end false, which is reported as
    // incomplete after the loop.
    if (n == 0) break;
    state.next_in = reinterpret_cast<std::uint8_t*>(in.data());
    state.avail_in = static_cast<std::uint32_t>(n);
    // One input piece can fill the output buffer many times. A full buffer means more may be
    // waiting inside the inflater even with no input left, so the loop runs again before the next
    // read.
    do {
      state.next_out = reinterpret_cast<std::uint8_t*>(out.data());
      state.avail_out = static_cast<std::uint32_t>(out.size());
      if (isal_inflate(&state) != ISAL_DECOMP_OK)
        return fail(part.name() + " does not read back: bad deflate data");
      part.take(out.data(), out.size() - state.avail_out);
      at_end = state.block_state == ISAL_BLOCK_FINISH;
    } while (!at_end && (state.avail_in > 0 || state.avail_out == 0));
  }
  if (!at_end) return fail(part.name() + " is incomplete");
  if ((st.valid & ZIP_STAT_CRC) != 0 && state.crc != st.crc) {
    return fail(part.name() + " does not read back: CRC error");
  }
  return part.finish(st);
}

}  // namespace

Status check_package(const std::filesystem::path& path) {
  int code = 0;
  std::unique_ptr<zip_t, ZipDiscard> zip(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!zip) {
    // A failed open leaves no archive to ask for the error text, so it is built from the bare code
    // and released after copying.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = std::string("the package does not read back: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  // Both buffers serve the entries in turn, so memory does not grow with the number or size of the
  // parts.
  std::vector<char> buffer(256 * 1024);
  std::vector<char> inflated(1024 * 1024);
  const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(zip.get(), index, 0, &st) != 0) {
      return fail(std::string("the package does not read back: ") + zip_strerror(zip.get()));
    }
    PartCheck part(st.name);
    // The fast path needs both facts confirmed, deflate and no encryption. Stored entries take the
    // slower path below.
    if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method == ZIP_CM_DEFLATE &&
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method == ZIP_EM_NONE) {
      if (auto ok = check_deflated(zip.get(), index, st, part, buffer, inflated); !ok) return ok;
      continue;
    }
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip.get(), index, 0));
    if (!file) return fail(part.name() + " does not read back: " + zip_strerror(zip.get()));
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      // A checksum mismatch surfaces here, on the read that reaches the end.
      if (n < 0) return fail(part.name() + " does not read back: " + zip_file_strerror(file.get()));
      if (n == 0) break;
      part.take(buffer.data(), static_cast<std::size_t>(n));
    }
    if (auto ok = part.finish(st); !ok) return ok;
  }
  return {};
}

}  // namespace ll::exports
