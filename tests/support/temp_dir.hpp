// A fresh folder for one test, removed with everything below it.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ll::test_support {

class TempDir {
 public:
  // `tag` names the folder (/tmp/ll-<tag>-XXXXXX), to tell whose a leftover is.
  explicit TempDir(std::string_view tag = "test") {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / ("ll-" + std::string(tag) + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
    path_ = tmpl;
  }
  ~TempDir() {
    // Give back any permission a test took away so that the tree can be removed.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string root() const { return path_.string(); }
  // The path of `rel` inside the folder; nothing is created.
  [[nodiscard]] std::string path(std::string_view rel) const { return (path_ / rel).string(); }
  [[nodiscard]] std::string file(std::string_view rel) const { return path(rel); }

  // Writes `content` to `rel`, creating the folders above it; returns the full path.
  std::string write(std::string_view rel, std::string_view content) const {
    const std::string full = path(rel);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return full;
  }
  std::string mkdir(std::string_view rel) const {
    const std::string full = path(rel);
    std::filesystem::create_directories(full);
    return full;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace ll::test_support
