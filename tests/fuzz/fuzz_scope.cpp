// The file and link scopes on arbitrary text: a link with a blank or control byte never
// passes; a path the file scope admits lies below the scope's folder once resolved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "webview/scope.hpp"

namespace fs = std::filesystem;

namespace {

bool below(const fs::path& p, const fs::path& dir) {
  auto d = dir.begin();
  auto q = p.begin();
  for (; d != dir.end(); ++d, ++q) {
    if (q == p.end() || *q != *d) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  const std::string first(input.substr(0, cut));
  const std::string rest(cut == std::string_view::npos ? std::string_view()
                                                       : input.substr(cut + 1));

  // Links: the first line is a pattern, the rest the URL.
  const std::vector<std::string> patterns{first, "https://*"};
  const bool allowed = ll::webview::is_link_allowed(patterns, rest);
  bool blank = false;
  for (char c : rest) blank = blank || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
  if (blank && allowed) std::abort();
  if (!blank && rest.starts_with("https://") && !allowed) std::abort();
  if (!blank && !ll::webview::is_link_allowed({"*"}, rest)) std::abort();

  // Files: the input's text as a path below a scope folder that does not exist.
  static const fs::path home = fs::temp_directory_path() / "ll-fuzz-scope-home";
  const ll::webview::ScopeDirectories dirs{home / "Desktop", home / "Documents", home / "Downloads",
                                           home};
  const ll::webview::FileScope scope({"$DOCUMENT/**", "$DESKTOP"}, dirs);
  for (const std::string& text : {std::string(input), (home / "Documents").string() + "/" + rest}) {
    std::error_code ec;
    fs::path p;
    try {
      p = fs::path(text);
    } catch (...) {
      continue;
    }
    const auto resolved = ll::webview::resolve_for_scope(p);
    if (!resolved) continue;
    if (!resolved->is_absolute()) std::abort();
    for (const auto& part : *resolved) {
      if (part == "." || part == "..") std::abort();
    }
    if (scope.is_allowed(*resolved) && !below(*resolved, home / "Documents") &&
        *resolved != (home / "Desktop"))
      std::abort();
  }
  return 0;
}
