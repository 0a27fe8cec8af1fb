/*
 * Checks which paths scan_directory returns for real folder trees built in a temporary directory.
 * Most tests write files, links or modes, scan, strip the tree root with relative(), and compare
 * sorted lists, because the file system promises no order. The permission test goes through
 * scan_without_root(), which moves the scan into an unprivileged child process when the tests run
 * as root.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reading/reading.hpp"
#include "support/temp_dir.hpp"

namespace ll::reading {
namespace {

using TempTree = test_support::TempDir;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Names relative to the tree, so expectations read as the tree does.
std::vector<std::string> relative(const TempTree& tree, const std::vector<std::string>& found) {
  // With a root of "/tmp/t", the result "/tmp/t/dir/a.csv" becomes "dir/a.csv"; the extra 1 drops
  // the slash. The check is EXPECT rather than ASSERT because ASSERT macros can only return from
  // void functions.
  std::vector<std::string> out;
  for (const std::string& p : found) {
    EXPECT_EQ(p.rfind(tree.root() + "/", 0), 0u) << p;
    out.push_back(p.substr(tree.root().size() + 1));
  }
  return out;
}

struct NameCase {
  const char* name;  // the file created in the scanned folder
  bool kept;
};
// Case is ignored, and only the text after the last dot counts: "i.xlsx.csv" is kept, "h.csv.bak"
// is not. A leading dot alone does not start an extension, so ".csv" is dropped, while
// ".hidden.csv" and "..csv" have something before their last dot and are kept.
const NameCase kNames[] = {
    {"a.csv", true},  {"b.XLSX", true},     {"c.Xls", true},  {".hidden.csv", true},
    {".csv", false},  {"a.", false},        {"noext", false}, {"d.tsv", false},
    {"e.txt", false}, {"f.xlsm", false},    {"g.ods", false}, {"h.csv.bak", false},
    {"..csv", true},  {"i.xlsx.csv", true},
};

TEST(ScanDirectory, KeepsAcceptedExtensionsOnly) {
  TempTree tree;
  std::vector<std::string> want;
  for (const NameCase& c : kNames) {
    tree.write(std::string("dir/") + c.name, "x");
    if (c.kept) want.push_back(std::string("dir/") + c.name);
  }
  EXPECT_EQ(sorted(relative(tree, scan_directory(tree.root()))), sorted(want));
}

TEST(ScanDirectory, StartPathThatIsAFile) {
  TempTree tree;
  struct Case {
    const char* name;
    bool kept;
  };
  // A file given directly passes through the same name filter as files found in a walk; being
  // named explicitly does not get "b.tsv" accepted.
  for (const Case c :
       {Case{"A.CSV", true}, Case{"b.tsv", false}, Case{".csv", false}, Case{"c.xls", true}}) {
    const std::string file = tree.write(c.name, "x");
    const std::vector<std::string> got = scan_directory(file);
    if (c.kept) {
      EXPECT_EQ(got, std::vector<std::string>{file}) << c.name;
    } else {
      EXPECT_TRUE(got.empty()) << c.name;
    }
  }
  // A link to an accepted file, given as the start path, answers the link's own path.
  const std::string link = tree.path("link.csv");
  // Relies on the "A.CSV" written by the loop above, which stays in the tree until the test ends.
  ASSERT_EQ(symlink(tree.path("A.CSV").c_str(), link.c_str()), 0);
  EXPECT_EQ(scan_directory(link), std::vector<std::string>{link});
}

TEST(ScanDirectory, MissingStartPathGivesNothing) {
  TempTree tree;
  EXPECT_TRUE(scan_directory(tree.path("nope")).empty());
  EXPECT_TRUE(scan_directory(tree.path("nope.csv")).empty());
  EXPECT_TRUE(scan_directory("").empty());
  // The system would see the name cut at the NUL, an existing file.
  const std::string file = tree.write("a.csv", "x");
  // The string itself ends in ".csv" and so has an accepted extension, yet a C call given its
  // c_str() would open "a.csv".
  EXPECT_TRUE(scan_directory(file + std::string(1, '\0') + ".csv").empty());
}

TEST(ScanDirectory, WalksDepthFirstWithFoldersBeforeTheirContents) {
  TempTree tree;
  tree.write("top.csv", "x");
  tree.write("sub/inner.xls", "x");
  tree.write("sub/deeper/deep.xlsx", "x");
  tree.write("book.xlsx/inside.csv", "x");  // a folder named like a workbook is walked
  tree.write("sub/b.txt", "x");
  const std::vector<std::string> got = relative(tree, scan_directory(tree.root()));
  EXPECT_EQ(sorted(got),
            sorted({"top.csv", "sub/inner.xls", "sub/deeper/deep.xlsx", "book.xlsx/inside.csv"}));
  // Whatever order the file system gives, a folder's subtree is contiguous.
  const auto first =
      std::find_if(got.begin(), got.end(), [](auto& p) { return p.starts_with("sub/"); });
  ASSERT_NE(first, got.end());
  // Exactly two results lie under sub/, since b.txt is filtered out, so both must stand next to
  // each other starting at first.
  EXPECT_TRUE(std::all_of(first, first + 2, [](auto& p) { return p.starts_with("sub/"); }));
}

TEST(ScanDirectory, TrailingSlashOnTheStartPath) {
  TempTree tree;
  tree.write("a.csv", "x");
  EXPECT_EQ(scan_directory(tree.root() + "/"), std::vector<std::string>{tree.path("a.csv")});
}

TEST(ScanDirectory, LinksAreNotFollowedIntoFoldersButFileLinksCount) {
  TempTree tree;
  tree.write("real/a.csv", "x");
  tree.write("other/b.csv", "x");
  // The link points back at the folder that holds it, so a walk that followed it would find a.csv
  // again under real/loop/.
  ASSERT_EQ(symlink(tree.path("real").c_str(), tree.path("real/loop").c_str()), 0);  // a loop
  ASSERT_EQ(symlink(tree.path("other").c_str(), tree.path("real/to-other").c_str()), 0);
  ASSERT_EQ(symlink(tree.path("other/b.csv").c_str(), tree.path("real/link.csv").c_str()), 0);
  ASSERT_EQ(symlink(tree.path("gone.csv").c_str(), tree.path("real/dangling.csv").c_str()), 0);
  EXPECT_EQ(sorted(relative(tree, scan_directory(tree.path("real")))),
            sorted({"real/a.csv", "real/link.csv"}));

  // A start path that is itself a link to a folder is walked, under the link's name.
  ASSERT_EQ(symlink(tree.path("real").c_str(), tree.path("picked").c_str()), 0);
  EXPECT_EQ(sorted(relative(tree, scan_directory(tree.path("picked")))),
            sorted({"picked/a.csv", "picked/link.csv"}));
}

// Root reads every folder, so as root the scan runs in a child that has given up its rights.
std::vector<std::string> scan_without_root(const std::string& path) {
  if (geteuid() != 0) return scan_directory(path);
  int fds[2];
  if (pipe(fds) != 0) return {"pipe failed"};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // The group goes first: once the user id is no longer root, the process may not change its
    // group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    for (const std::string& p : scan_directory(path)) {
      // The size plus one sends the terminating NUL too. No path can contain a NUL, so it
      // separates entries unambiguously, even for names with newlines.
      if (write(fds[1], p.c_str(), p.size() + 1) < 0) _exit(3);
    }
    // Ends the child here; returning would run the rest of the test in a second process.
    _exit(0);
  }
  // The parent must drop its own write end, or the read loop below would never see end of file.
  close(fds[1]);
  std::string bytes;
  char buf[4096];
  // Reads to the end before waitpid: a child blocked on a full pipe could not exit, and each side
  // would wait for the other.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    bytes.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The error text is not a path under the tree root, so the prefix check in relative() fails and
  // prints it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"child failed"};
  std::vector<std::string> out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\0', at);
    out.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

TEST(ScanDirectory, UnreadableFolderIsSkippedAndTheWalkGoesOn) {
  TempTree tree;
  tree.write("a/1.csv", "x");
  tree.write("locked/hidden.csv", "x");
  tree.write("locked/sub/deeper.csv", "x");
  tree.write("z/2.csv", "x");
  // Opens the folders to the unprivileged child; "" is the root itself. locked/sub is opened as
  // well, so that only the mode of locked hides deeper.csv. This comes before locked is closed,
  // after which an ordinary user could no longer reach locked/sub.
  for (const char* dir : {"", "/a", "/z", "/locked/sub"}) chmod((tree.root() + dir).c_str(), 0755);
  ASSERT_EQ(chmod(tree.path("locked").c_str(), 0), 0);
  EXPECT_EQ(sorted(relative(tree, scan_without_root(tree.root()))), sorted({"a/1.csv", "z/2.csv"}));
}

TEST(ScanDirectory, NamesThatAreNotUtf8AreSkipped) {
  TempTree tree;
  tree.write("ok.csv", "x");
  // The byte 0xff occurs nowhere in valid UTF-8. Below, 0xc3 opens a two-byte sequence that "("
  // cannot complete, so inner.csv is skipped for its folder's name although its own is plain
  // ASCII.
  tree.write("bad\xff.csv", "x");
  tree.write("bad\xc3(/inner.csv", "x");  // the folder's name makes the path invalid
  EXPECT_EQ(relative(tree, scan_directory(tree.root())), std::vector<std::string>{"ok.csv"});
}

}  // namespace
}  // namespace ll::reading
