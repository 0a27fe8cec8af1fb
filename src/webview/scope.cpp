/*
 * Decides which files and links a page may reach. Both sides of a file check pass through
 * resolve_for_scope: the constructor and allow_path store resolved paths, and is_allowed resolves
 * the path asked for before comparing, so links and ".." cannot make equal places look different.
 * Links are matched as plain text against glob patterns.
 */
#include "webview/scope.hpp"

#include <algorithm>
#include <system_error>

namespace ll::webview {
namespace fs = std::filesystem;
namespace {

// Component-wise, so "/home/user2" is not inside "/home/user".
bool is_within(const fs::path& path, const fs::path& dir) {
  // True when all of dir's components were used up, so a folder also counts as within itself.
  auto [d, p] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return d == dir.end();
}

// Keeps only the last star and lets it swallow one more character after each mismatch. With "a*b"
// and "acbb" the star first takes "c", the "b" then leaves one character over, so it takes "cb"
// and the match succeeds.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::optional<fs::path> resolve_for_scope(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path done = path.root_path();
  auto it = path.begin();
  ++it;  // the root
  for (; it != path.end(); ++it) {
    const fs::path& part = *it;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Since done holds no links, its parent is the real one: if /home/user/pics links to
      // /data/pics, "/home/user/pics/../x" becomes /data/x. At the root, ".." stays at the root.
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    const auto status = fs::symlink_status(next, ec);
    if (ec || !fs::exists(status)) {
      // Everything from here on does not exist: no link can hide in it, only ".." can.
      for (; it != path.end(); ++it) {
        if (*it == "..") return std::nullopt;
        if (it->empty() || *it == ".") continue;
        done /= *it;
      }
      return done;
    }
    if (fs::is_symlink(status)) {
      next = fs::canonical(next, ec);
      if (ec) return std::nullopt;  // a dangling or looping link
    }
    done = std::move(next);
  }
  return done;
}

FileScope::FileScope(std::vector<std::string> patterns, const ScopeDirectories& dirs) {
  const std::pair<std::string_view, const fs::path*> vars[] = {
      {"$DESKTOP", &dirs.desktop},
      {"$DOCUMENT", &dirs.document},
      {"$DOWNLOAD", &dirs.download},
      {"$HOME", &dirs.home},
  };
  for (std::string_view pattern : patterns) {
    bool recursive = false;
    if (pattern.ends_with("/**")) {
      recursive = true;
      pattern.remove_suffix(3);
    }
    for (const auto& [name, dir] : vars) {
      if (pattern != name || dir->empty()) continue;
      if (auto resolved = resolve_for_scope(*dir))
        rules_.push_back({std::move(*resolved), recursive});
    }
  }
}

void FileScope::allow_path(const fs::path& path) {
  auto resolved = resolve_for_scope(path);
  if (!resolved) return;
  // Taken after resolving, so the lock is not held during file system access.
  std::lock_guard lock(mutex_);
  picked_.push_back(std::move(*resolved));
}

bool FileScope::is_allowed(const fs::path& path) const {
  const auto resolved = resolve_for_scope(path);
  if (!resolved) return false;
  for (const Rule& rule : rules_) {
    const bool same = *resolved == rule.dir;
    // A recursive rule leaves out the folder itself. No lock is needed here, as rules_ changes
    // only in the constructor.
    if (rule.recursive ? !same && is_within(*resolved, rule.dir) : same) return true;
  }
  std::lock_guard lock(mutex_);
  return std::find(picked_.begin(), picked_.end(), *resolved) != picked_.end();
}

bool is_link_allowed(const std::vector<std::string>& patterns, std::string_view url) {
  if (std::any_of(url.begin(), url.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return false;
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, url); });
}

}  // namespace ll::webview
