/*
 * Runs parse_plugin_call and run_plugin_call against an in-memory host and compares each outcome
 * with an expected JSON value. The dialog and opener fakes record what reaches them and answer
 * before they return, so a test can check both the reply and the side effects. SetUp builds a new
 * host and home folder for each test. Within one test that state accumulates, so the order of
 * calls matters: an early dialog or listener shows in later checks.
 */
#include "webview/plugin_calls.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "support/slurp.hpp"
#include "support/temp_dir.hpp"

namespace ll::webview {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Calls done on the caller's stack, before the method returns. call() depends on this, because its
// callback writes to local variables.
class FakeDialogs final : public DialogBackend {
 public:
  // One record per dialog, in call order. Requests refused before they reach the backend leave
  // nothing here, so an empty list proves that no dialog was asked for.
  std::vector<json> shown;
  std::vector<std::string> picks;  // next open/save answer ("" = cancelled)
  bool yes = false;

  // Hands over every pick even when o.multiple is false, which leaves narrowing to one path to the
  // code under test. PickedPathsBecomeWritable relies on that.
  void open(std::string_view, const OpenDialogOptions& o,
            std::function<void(std::vector<std::string>)> done) override {
    shown.push_back(
        {{"open", o.multiple}, {"directory", o.directory}, {"filters", o.filters.size()}});
    std::vector<std::string> out;
    // Dropping empty strings makes {""} and an empty picks list both arrive as an empty selection,
    // which stands for a cancelled dialog.
    for (auto& p : picks)
      if (!p.empty()) out.push_back(p);
    done(out);
  }
  void save(std::string_view, const SaveDialogOptions& o,
            std::function<void(std::optional<std::string>)> done) override {
    shown.push_back({{"save", o.default_path}});
    // The emptiness test has to come first, since picks[0] on an empty vector is undefined. Only
    // the first pick counts for a save.
    done(picks.empty() || picks[0].empty() ? std::nullopt : std::optional<std::string>(picks[0]));
  }
  void message(std::string_view, const MessageOptions& o, std::function<void()> done) override {
    // The kind is stored as its enum number, so expectations compare integers: "error" is recorded
    // as 2.
    shown.push_back({{"message", o.message}, {"kind", static_cast<int>(o.kind)}});
    done();
  }
  void confirm(std::string_view, const MessageOptions& o, std::function<void(bool)> done) override {
    shown.push_back({{"confirm", o.message}});
    done(yes);
  }
};

class FakeOpener final : public SystemOpener {
 public:
  std::vector<std::string> opened;
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  std::expected<void, std::string> reveal(const std::string& path) override {
    opened.push_back("reveal " + path);
    return {};
  }
};

class FakeHost final : public ServiceHost {
 public:
  // Members initialise in declaration order, so dirs_ must stay declared above scope_, which is
  // built from it. The third folder is left empty on purpose: resolving "Download" then has to
  // answer "No Download directory". The single pattern admits paths below home.
  explicit FakeHost(const fs::path& home)
      : dirs_{home / "Desktop", home / "Documents", {}, home}, scope_({"$HOME/**"}, dirs_) {}
  FakeDialogs dialogs_fake;
  FakeOpener opener_fake;
  // Calls to path, window and event are expected to work although they are not in this list;
  // dialog and opener calls stop being found once their names are removed.
  std::vector<std::string> plugins = {"dialog", "opener", "fs"};
  std::map<std::string, int> listening;

  bool has_plugin(std::string_view s) const override {
    return std::find(plugins.begin(), plugins.end(), s) != plugins.end();
  }
  DialogBackend& dialogs() override { return dialogs_fake; }
  SystemOpener& opener() override { return opener_fake; }
  FileScope& file_scope() override { return scope_; }
  const std::vector<std::string>& link_scope() const override { return links_; }
  const ScopeDirectories& directories() const override { return dirs_; }
  // The nested result separates three outcomes: nullopt for an operation the window lacks, an
  // error for a known operation that failed, and JSON null for success. The operation is tested
  // before the label, so an unknown operation on a missing window still gives nullopt.
  std::optional<std::expected<json, std::string>> window_call(std::string_view label,
                                                              std::string_view op) override {
    if (op != "minimize") return std::nullopt;
    if (label != "main") return std::unexpected("Window " + std::string(label) + " not found");
    return json(nullptr);
  }
  // operator[] starts a new event at 0, so the first listener gets id 1, the answer the table
  // below expects. The id is just the current count, and unlisten lowers that count without
  // looking at the id it is given.
  int listen(std::string_view, const std::string& event) override { return ++listening[event]; }
  void unlisten(std::string_view, const std::string& event, int) override { --listening[event]; }

 private:
  ScopeDirectories dirs_;
  FileScope scope_;
  std::vector<std::string> links_ = {"https://*"};
};

class PluginCalls : public testing::Test {
 protected:
  // Only Desktop is created on disk. The Documents path given to the host has no folder behind it.
  void SetUp() override {
    tmp_.emplace("calls");
    home_ = tmp_->path();
    fs::create_directories(home_ / "Desktop");
    host_ = std::make_unique<FakeHost>(home_);
  }
  void TearDown() override { tmp_.reset(); }

  // Runs a call; the answer as {"ok": …} / {"err": …}, or "not found".
  json call(std::string_view name, const json& args, std::string_view window = "main") {
    auto plugin = parse_plugin_call(name);
    EXPECT_TRUE(plugin) << name;
    // This text stays in place if the callback never runs, so the caller's comparison fails along
    // with the count check.
    json answer = "no answer";
    int answers = 0;
    // The lambda captures locals by reference, so the answer must arrive before call() returns. A
    // fake that kept the callback for later would write to dead variables.
    const bool found = run_plugin_call(*host_, *plugin, args, window, [&](auto result) {
      ++answers;
      answer = result ? json{{"ok", *result}} : json{{"err", result.error()}};
    });
    if (!found) return "not found";
    EXPECT_EQ(answers, 1) << name;
    return answer;
  }

  std::optional<ll::test_support::TempDir> tmp_;
  fs::path home_;
  std::unique_ptr<FakeHost> host_;
};

// The cases share one host and run from top to bottom. The write to log.txt comes before its
// reveal, and listen comes before unlisten. With picks empty and yes false, open answers null
// rather than an empty list, and confirm answers false.
TEST_F(PluginCalls, AnswersOncePerCall) {
  const fs::path log = home_ / "Desktop" / "log.txt";
  struct Case {
    std::string_view name;
    json args, answer;
  };
  const Case cases[] = {
      {"plugin:path|resolve_directory",
       {{"directory", "Desktop"}},
       {{"ok", (home_ / "Desktop").string()}}},
      {"plugin:path|resolve_directory",
       {{"directory", "Download"}},
       {{"err", "No Download directory"}}},
      {"plugin:path|resolve_directory",
       {{"directory", "Pictures"}},
       {{"err", "Unknown directory Pictures"}}},
      {"plugin:path|join", {{"paths", {"/a", "b", "c.txt"}}}, {{"ok", "/a/b/c.txt"}}},
      {"plugin:path|join",
       {{"paths", "ab"}},
       {{"err", "invalid args `paths` for command `join`: expected a list of strings"}}},
      {"plugin:fs|write_text_file",
       {{"path", log.string()}, {"contents", "a\n"}},
       {{"ok", nullptr}}},
      {"plugin:fs|write_text_file",
       {{"path", "/etc/ll-nope"}, {"contents", "a"}},
       {{"err", "Access to /etc/ll-nope is not allowed"}}},
      {"plugin:fs|write_text_file",
       {{"path", log.string()}},
       {{"err",
         "invalid args `contents` for command `write_text_file`: missing required key contents"}}},
      {"plugin:opener|open_url", {{"url", "https://example.com"}}, {{"ok", nullptr}}},
      {"plugin:opener|open_url",
       {{"url", "file:///etc/passwd"}},
       {{"err", "Not allowed to open url file:///etc/passwd"}}},
      {"plugin:opener|open_url",
       {{"url", 5}},
       {{"err", "invalid args `url` for command `open_url`: expected a string"}}},
      {"plugin:opener|reveal_item_in_dir", {{"path", log.string()}}, {{"ok", nullptr}}},
      {"plugin:opener|reveal_item_in_dir",
       {{"path", "rel.txt"}},
       {{"err", "Not an absolute path: rel.txt"}}},
      {"plugin:dialog|message",
       {{"message", "Export failed: %s <b>"}, {"kind", "error"}},
       {{"ok", nullptr}}},
      {"plugin:dialog|message",
       {{"message", "x"}, {"kind", "fatal"}},
       {{"err",
         "invalid args `kind` for command `message`: expected \"info\", \"warning\" or "
         "\"error\""}}},
      {"plugin:dialog|message",
       json::object(),
       {{"err", "invalid args `message` for command `message`: missing required key message"}}},
      {"plugin:dialog|confirm", {{"message", "Sure?"}}, {{"ok", false}}},
      {"plugin:dialog|open", {{"multiple", true}}, {{"ok", nullptr}}},
      {"plugin:dialog|open",
       {{"multiple", "yes"}},
       {{"err", "invalid args `multiple` for command `open`: expected a boolean"}}},
      {"plugin:dialog|open",
       {{"filters", {{{"name", "CSV"}, {"extensions", "csv"}}}}},
       {{"err",
         "invalid args `filters` for command `open`: expected a list of {name, extensions}"}}},
      {"plugin:window|minimize", json::object(), {{"ok", nullptr}}},
      {"plugin:window|minimize", {{"label", "gone"}}, {{"err", "Window gone not found"}}},
      {"plugin:event|listen", {{"event", "sheet-chunk"}}, {{"ok", 1}}},
      {"plugin:event|unlisten",
       {{"event", "sheet-chunk"}, {"id", "1"}},
       {{"err", "invalid args `id` for command `unlisten`: expected an integer"}}},
      {"plugin:event|unlisten", {{"event", "sheet-chunk"}, {"id", 1}}, {{"ok", nullptr}}},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << " " << c.args;
  // The later write without contents names the same file, so finding "a\n" also shows that the
  // refused call did not truncate it.
  EXPECT_EQ(test_support::slurp(log), "a\n");
  // Exactly two entries: the file URL, the numeric url and the relative path were turned down
  // before reaching the opener.
  EXPECT_EQ(host_->opener_fake.opened,
            (std::vector<std::string>{"https://example.com", "reveal " + log.string()}));
  // The first dialog case is the error message, so it sits at index 0. Its percent sign and tag
  // must arrive unchanged, neither formatted nor escaped.
  EXPECT_EQ(host_->dialogs_fake.shown[0],
            (json{{"message", "Export failed: %s <b>"}, {"kind", 2}}));
}

TEST_F(PluginCalls, UnknownOperationsAndUnregisteredPluginsAreNotFound) {
  EXPECT_EQ(call("plugin:window|set_fullscreen", json::object()), "not found");
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", "/x"}}), "not found");
  EXPECT_EQ(call("plugin:app|version", json::object()), "not found");
  // Swapping the list after earlier calls works because has_plugin searches it afresh each time.
  // The arguments below are well formed, so the missing registration is what makes these calls not
  // found.
  host_->plugins = {"fs"};
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "x"}}), "not found");
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://x"}}), "not found");
  EXPECT_TRUE(host_->dialogs_fake.shown.empty());
}

TEST_F(PluginCalls, PickedPathsBecomeWritable) {
  // The file lies outside the test home, so the home pattern cannot admit it. The process id keeps
  // test processes running at the same time off each other's file.
  const fs::path picked = "/tmp/ll-picked-" + std::to_string(getpid()) + ".txt";
  // This refusal has to come first; without it, the later success would not show that the save
  // dialog granted access.
  EXPECT_EQ(call("plugin:fs|write_text_file", {{"path", picked.string()}, {"contents", "x"}}),
            (json{{"err", "Access to " + picked.string() + " is not allowed"}}));
  host_->dialogs_fake.picks = {picked.string()};
  // The answer is the picked path, not the suggested defaultPath, and giving it out is what admits
  // that path for the next write.
  EXPECT_EQ(call("plugin:dialog|save", {{"defaultPath", "session_log.txt"}}),
            (json{{"ok", picked.string()}}));
  EXPECT_EQ(call("plugin:fs|write_text_file", {{"path", picked.string()}, {"contents", "x"}}),
            (json{{"ok", nullptr}}));
  // The file is not under the temporary home, so it needs its own removal.
  fs::remove(picked);

  // The same two picks give a list when multiple is true, but a plain string holding the first
  // path when it is absent.
  host_->dialogs_fake.picks = {"/a.csv", "/b.csv"};
  EXPECT_EQ(call("plugin:dialog|open", {{"multiple", true}}), (json{{"ok", {"/a.csv", "/b.csv"}}}));
  EXPECT_EQ(call("plugin:dialog|open", json::object()), (json{{"ok", "/a.csv"}}));
  host_->dialogs_fake.yes = true;
  EXPECT_EQ(call("plugin:dialog|confirm", {{"message", "Sure?"}}), (json{{"ok", true}}));
}

}  // namespace
}  // namespace ll::webview
