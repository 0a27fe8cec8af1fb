// The asset lookup with request paths from the input, against a table whose entries also
// come from the input: a hit is always an entry of the table, and "/index.html" is the floor.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "webview/assets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Lines: the request path first, then extra table paths.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    lines.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const std::string request = lines.front();
  std::vector<std::string> paths(lines.begin() + 1, lines.end());
  paths.push_back("/index.html");
  paths.push_back("/assets/index-3f2a.js");
  paths.push_back("/docs/index.html");
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::vector<ll::webview::Asset> table;
  for (const std::string& p : paths) table.push_back({p, {}});

  const ll::webview::Asset* hit = ll::webview::find_asset(table, request);
  if (hit == nullptr || hit < table.data() || hit >= table.data() + table.size()) std::abort();
  // The key found is the request itself or one of its spellings.
  std::string key = request;
  if (!key.empty() && key.back() == '/') key.pop_back();
  if (key.empty()) key = "index.html";
  if (key.front() != '/') key.insert(key.begin(), '/');
  if (hit->path != key && hit->path != key + ".html" && hit->path != key + "/index.html" &&
      hit->path != "/index.html")
    std::abort();
  if (ll::webview::content_type_for(request).empty()) std::abort();
  return 0;
}
