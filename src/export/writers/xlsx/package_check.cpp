#include "export/writers/xlsx/package_check.hpp"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ll::exports {
namespace {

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
    if (head[at + 1] != '?' && head[at + 1] != '!') break;
    ++at;
  }
  std::size_t end = at + 1;
  while (end < head.size() && !is_space(head[end]) && head[end] != '>' && head[end] != '/') ++end;
  if (end == head.size()) return {};  // the name runs past what was kept
  return head.substr(at + 1, end - at - 1);
}

bool ends_with_root_end_tag(std::string_view head, std::string_view tail) {
  const std::string_view root = root_name(head);
  if (root.empty()) return false;
  while (!tail.empty() && is_space(tail.back())) tail.remove_suffix(1);
  const std::string end_tag = "</" + std::string(root) + ">";
  return tail.ends_with(end_tag);
}

}  // namespace

Status check_package(const std::filesystem::path& path) {
  int code = 0;
  std::unique_ptr<zip_t, ZipDiscard> zip(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = std::string("the package does not read back: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  constexpr std::size_t kHeadBytes = 512;  // room for the declaration and the root's name
  constexpr std::size_t kTailBytes = 256;
  std::vector<char> buffer(64 * 1024);
  std::string head;
  std::string tail;
  const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(zip.get(), index, 0, &st) != 0) {
      return fail(std::string("the package does not read back: ") + zip_strerror(zip.get()));
    }
    const std::string name = st.name;
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip.get(), index, 0));
    if (!file) return fail(name + " does not read back: " + zip_strerror(zip.get()));
    const bool xml = is_xml_part(name);
    head.clear();
    tail.clear();
    zip_uint64_t total = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      // A checksum mismatch surfaces here, on the read that reaches the end.
      if (n < 0) return fail(name + " does not read back: " + zip_file_strerror(file.get()));
      if (n == 0) break;
      const auto got = static_cast<std::size_t>(n);
      total += got;
      if (!xml) continue;
      if (head.size() < kHeadBytes) head.append(buffer.data(), std::min(got, kHeadBytes - head.size()));
      const std::size_t from = got > kTailBytes ? got - kTailBytes : 0;
      tail.append(buffer.data() + from, got - from);
      if (tail.size() > kTailBytes) tail.erase(0, tail.size() - kTailBytes);
    }
    if (((st.valid & ZIP_STAT_SIZE) != 0 && total != st.size) || (xml && !ends_with_root_end_tag(head, tail))) {
      return fail(name + " is incomplete");
    }
  }
  return {};
}

}  // namespace ll::exports
