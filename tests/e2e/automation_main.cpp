// The application as the end-to-end tests drive it: WebKit automation allowed, and the
// platform's dialogs and opener replaced by scripted stand-ins, set up from environment
// variables (which the shipped program never reads):
//   LL_DIALOG_ANSWERS  a file of JSON lines: the answers of open, save and confirm dialogs,
//                      one line per dialog in order (null: cancelled); re-read at each dialog
//   LL_DIALOG_RECORD   a file that gets one JSON line per dialog shown, message boxes included
//   LL_OPENER_RECORD   a file that gets one JSON line per link or file handed to the desktop
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/run.hpp"

namespace {

using nlohmann::json;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void append_line(const std::string& file, const json& line) {
  if (file.empty()) return;
  std::ofstream out(file, std::ios::app);
  out << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
}

json filters_json(const std::vector<ll::webview::DialogFilter>& filters) {
  json out = json::array();
  for (const auto& f : filters) out.push_back({{"name", f.name}, {"extensions", f.extensions}});
  return out;
}

const char* kind_name(ll::webview::MessageKind kind) {
  switch (kind) {
    case ll::webview::MessageKind::warning:
      return "warning";
    case ll::webview::MessageKind::error:
      return "error";
    case ll::webview::MessageKind::info:
      break;
  }
  return "info";
}

class ScriptedDialogs final : public ll::webview::DialogBackend {
 public:
  void open(std::string_view window, const ll::webview::OpenDialogOptions& o,
            std::function<void(std::vector<std::string>)> done) override {
    record({{"dialog", "open"},
            {"window", window},
            {"multiple", o.multiple},
            {"directory", o.directory},
            {"title", o.title},
            {"filters", filters_json(o.filters)}});
    const json a = next_answer();
    std::vector<std::string> picked;
    if (a.is_string()) picked.push_back(a.get<std::string>());
    if (a.is_array())
      for (const json& p : a)
        if (p.is_string()) picked.push_back(p.get<std::string>());
    done(std::move(picked));
  }
  void save(std::string_view window, const ll::webview::SaveDialogOptions& o,
            std::function<void(std::optional<std::string>)> done) override {
    record({{"dialog", "save"},
            {"window", window},
            {"title", o.title},
            {"defaultPath", o.default_path},
            {"filters", filters_json(o.filters)}});
    const json a = next_answer();
    done(a.is_string() ? std::optional<std::string>(a.get<std::string>()) : std::nullopt);
  }
  void message(std::string_view window, const ll::webview::MessageOptions& o,
               std::function<void()> done) override {
    record({{"dialog", "message"},
            {"window", window},
            {"message", o.message},
            {"title", o.title},
            {"kind", kind_name(o.kind)}});
    done();
  }
  void confirm(std::string_view window, const ll::webview::MessageOptions& o,
               std::function<void(bool)> done) override {
    record({{"dialog", "confirm"},
            {"window", window},
            {"message", o.message},
            {"title", o.title},
            {"kind", kind_name(o.kind)}});
    done(next_answer() == json(true));
  }

 private:
  void record(const json& line) { append_line(env("LL_DIALOG_RECORD"), line); }

  // No answer left: the user cancelled.
  json next_answer() {
    std::ifstream in(env("LL_DIALOG_ANSWERS"));
    std::string line;
    for (std::size_t i = 0; std::getline(in, line);) {
      if (line.empty()) continue;
      if (i++ == used_) {
        ++used_;
        return json::parse(line, nullptr, false);
      }
    }
    return nullptr;
  }
  std::size_t used_ = 0;
};

class RecordingOpener final : public ll::webview::SystemOpener {
 public:
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    append_line(env("LL_OPENER_RECORD"), {{"open_url", uri}});
    return {};
  }
  std::expected<void, std::string> reveal(const std::string& path) override {
    append_line(env("LL_OPENER_RECORD"), {{"reveal", path}});
    return {};
  }
};

}  // namespace

int main() {
  ll::shell::RunOptions options;
  options.automation = true;
  options.dialogs = std::make_shared<ScriptedDialogs>();
  if (!env("LL_OPENER_RECORD").empty()) options.opener = std::make_shared<RecordingOpener>();
  ll::shell::run(options);
}
