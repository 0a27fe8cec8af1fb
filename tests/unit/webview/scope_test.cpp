/*
 * Checks which file paths FileScope admits and which links is_link_allowed accepts. The path tests
 * use a real directory tree with symlinks, because the verdict depends on where a path leads on
 * disk, not on its spelling. The link test works on strings alone.
 */
#include "webview/scope.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/temp_dir.hpp"

namespace ll::webview {
namespace {
namespace fs = std::filesystem;

// A home with a Desktop, a folder beside it, and links out of and within the home.
class FileScopeTest : public testing::Test {
 protected:
  // The folders come first because the links are placed inside them. home2 shares the prefix
  // "home" to catch plain string matching, and the target of "dangling" is never created.
  void SetUp() override {
    tmp_.emplace("scope");
    root_ = tmp_->path();
    home_ = root_ / "home";
    fs::create_directories(home_ / "Desktop" / "sub");
    fs::create_directories(root_ / "outside");
    fs::create_directories(root_ / "home2");
    fs::create_symlink(root_ / "outside", home_ / "Desktop" / "out");
    fs::create_symlink(home_ / "Desktop" / "sub", root_ / "outside" / "back_in");
    fs::create_symlink(root_ / "nowhere", home_ / "Desktop" / "dangling");
  }
  void TearDown() override { tmp_.reset(); }

  FileScope desktop_only() {
    return FileScope({"$DESKTOP", "$DESKTOP/**"}, {home_ / "Desktop", {}, {}, home_});
  }

  std::optional<ll::test_support::TempDir> tmp_;
  fs::path root_, home_;
};

TEST_F(FileScopeTest, AdmitsOnlyWhatResolvesInside) {
  FileScope scope = desktop_only();
  const fs::path desktop = home_ / "Desktop";
  struct Case {
    fs::path path;
    bool allowed;
  };
  // Verdicts follow the resolved location. Desktop/sub/../../x.txt ends at home/x.txt and is
  // refused, while outside/back_in/x.txt ends at Desktop/sub/x.txt and is admitted. The dangling
  // link is refused because it points to "nowhere", beside the home.
  const Case cases[] = {
      {desktop, true},
      {desktop / "log.txt", true},  // need not exist yet
      {desktop / "sub" / "deep" / "new.txt", true},
      {desktop / "." / "sub" / "x.txt", true},
      {desktop / "sub" / ".." / "x.txt", true},
      {desktop / ".." / "x.txt", false},  // climbs out
      {desktop / "sub" / ".." / ".." / "x.txt", false},
      {desktop / "missing" / ".." / ".." / "x.txt", false},  // ".." below a missing folder
      {desktop / "out" / "x.txt", false},                    // link out of the scope
      {root_ / "outside" / "back_in" / "x.txt", true},       // link into it
      {desktop / "dangling", false},
      {root_ / "home2" / "x.txt", false},
      {fs::path(root_.string() + "/home/Desktopx/x.txt"), false},  // a name prefix is not a folder
      {"Desktop/x.txt", false},                                    // relative
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scope.is_allowed(c.path), c.allowed) << c.path;
}

TEST_F(FileScopeTest, FolderItselfOrEverythingBelow) {
  FileScope only_dir({"$DESKTOP"}, {home_ / "Desktop", {}, {}, home_});
  EXPECT_TRUE(only_dir.is_allowed(home_ / "Desktop"));
  EXPECT_FALSE(only_dir.is_allowed(home_ / "Desktop" / "x.txt"));

  FileScope below({"$HOME/**"}, {{}, {}, {}, home_});
  EXPECT_FALSE(below.is_allowed(home_));
  EXPECT_TRUE(below.is_allowed(home_ / "Desktop" / "x.txt"));

  FileScope unknown({"$PICTURES/**", "$DOCUMENT/**"}, {{}, {}, {}, home_});
  EXPECT_FALSE(unknown.is_allowed(home_ / "x.txt"));  // unset folders admit nothing
}

TEST_F(FileScopeTest, PickedPathsAreAdmittedExactly) {
  FileScope scope = desktop_only();
  const fs::path picked = root_ / "outside" / "session_log.txt";
  EXPECT_FALSE(scope.is_allowed(picked));
  // Admits this one file, which need not exist. The route through Desktop/out passes too because
  // it resolves to the same path, while a neighbour in the same folder stays refused.
  scope.allow_path(picked);
  EXPECT_TRUE(scope.is_allowed(picked));
  EXPECT_TRUE(scope.is_allowed(home_ / "Desktop" / "out" / "session_log.txt"));  // same file
  EXPECT_FALSE(scope.is_allowed(root_ / "outside" / "other.txt"));
}

TEST(LinkScope, Schemes) {
  const std::vector<std::string> patterns = {"mailto:*", "tel:*", "http://*", "https://*"};
  // Patterns match from the first character and respect case, so a leading space or "HTTPS" fails,
  // and "https:example.com" lacks the slashes. The URL with a line break is refused even though it
  // begins like an allowed one.
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.com/", true},
      {"http://example.com/a?b=c", true},
      {"mailto:someone@example.com", true},
      {"tel:+15551234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ledgerloom://localhost/index.html", false},
      {"ftp://example.com", false},
      {"https:example.com", false},
      {"HTTPS://example.com", false},
      {" https://example.com", false},
      {"https://example.com/\nfile:///x", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases)
    EXPECT_EQ(is_link_allowed(patterns, url), allowed) << url;
}

}  // namespace
}  // namespace ll::webview
