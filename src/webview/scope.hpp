// The file-access scope of the file service and the link scope of the opener.
#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ll::webview {

// The user's folders that scope patterns name.
struct ScopeDirectories {
  std::filesystem::path desktop;   // $DESKTOP
  std::filesystem::path document;  // $DOCUMENT
  std::filesystem::path download;  // $DOWNLOAD
  std::filesystem::path home;      // $HOME
};

// Resolves `path` the way the file system would, component by component: "." dropped,
// ".." and symbolic links resolved on the existing part. Fails (none) for a relative path
// or a ".." below a component that does not exist yet, since that cannot be resolved.
[[nodiscard]] std::optional<std::filesystem::path> resolve_for_scope(
    const std::filesystem::path& path);

// Allow list of patterns "$VAR" (the folder itself) and "$VAR/**" (anything below it), plus
// single paths the user picked in a native dialog. Thread-safe.
class FileScope {
 public:
  FileScope(std::vector<std::string> patterns, const ScopeDirectories& dirs);

  // Admits exactly this path from now on.
  void allow_path(const std::filesystem::path& path);
  // Whether the resolved `path` lies within the scope.
  [[nodiscard]] bool is_allowed(const std::filesystem::path& path) const;

 private:
  struct Rule {
    std::filesystem::path dir;
    bool recursive;
  };
  std::vector<Rule> rules_;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> picked_;
};

// Whether `url` matches one of `patterns`, where "*" stands for any run of characters
// ("https://*"). A URL holding a control character or a space never matches.
[[nodiscard]] bool is_link_allowed(const std::vector<std::string>& patterns, std::string_view url);

}  // namespace ll::webview
