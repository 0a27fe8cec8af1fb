// The folder scan: our own walker over opendir/readdir and lstat, so that one unreadable or
// vanished entry leaves only itself out (a std::filesystem iterator ends the whole walk).
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cells/text.hpp"
#include "reading/reading.hpp"
#include "sources/sources.hpp"

namespace ll::reading {
namespace {

// Lower-cased extension of the last path component; empty when it has none (no dot, or the
// only dot is the name's first character, as in ".csv").
std::string extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return cells::ascii_lower(name.substr(dot + 1));
}

bool is_accepted(std::string_view path) {
  const std::string ext = extension_of(path);
  return ext == "xlsx" || ext == "xls" || ext == "csv";
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// A folder's entry names in the order the file system returns them. The handle is closed
// before the entries are visited, so a deep tree holds one descriptor at a time.
std::vector<std::string> list_entries(const std::string& dir) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
  if (!handle) return names;  // unreadable or vanished: skipped
  while (const dirent* entry = readdir(handle.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

struct Frame {
  std::string path;
  std::vector<std::string> names;
  std::size_t next = 0;
};

class Walker {
 public:
  explicit Walker(std::vector<std::string>& found) : found_(found) {}

  // Depth-first, a folder's entries in file-system order, a folder before its contents.
  void walk(const std::string& root, const struct stat& root_stat) {
    enter(root, root_stat);
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.names.size()) {
        stack_.pop_back();
        continue;
      }
      std::string child = join(top.path, top.names[top.next++]);
      visit(std::move(child));  // may push a frame: `top` is not used past this point
    }
  }

 private:
  void enter(const std::string& dir, const struct stat& st) {
    // Only bind mounts can bring a folder back, since links are not followed into folders.
    if (!seen_.emplace(st.st_dev, st.st_ino).second) return;
    stack_.push_back(Frame{dir, list_entries(dir), 0});
  }

  void visit(std::string child) {
    struct stat st {};
    if (lstat(child.c_str(), &st) != 0) return;  // vanished
    if (S_ISDIR(st.st_mode)) {
      enter(child, st);
      return;
    }
    if (S_ISLNK(st.st_mode) && stat(child.c_str(), &st) != 0) return;  // dangling link
    if (!S_ISREG(st.st_mode)) return;  // a link to a folder is not followed; devices, fifos
    if (is_accepted(child) && cells::is_valid_utf8(child)) found_.push_back(std::move(child));
  }

  std::vector<std::string>& found_;
  std::vector<Frame> stack_;
  std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace

std::vector<std::string> scan_directory(const std::string& path) {
  std::vector<std::string> found;
  // A NUL would cut the name the system sees: such a path names no file.
  if (!cells::is_valid_utf8(path) || path.find('\0') != std::string::npos) return found;
  struct stat st {};
  // The start path is followed when it is a link: the user picked it.
  if (stat(path.c_str(), &st) != 0) return found;  // missing: nothing to answer
  if (S_ISREG(st.st_mode)) {
    if (is_accepted(path)) found.push_back(path);
    return found;
  }
  if (S_ISDIR(st.st_mode)) Walker(found).walk(path, st);
  return found;
}

}  // namespace ll::reading
