// A call whose answers and events are recorded, for driving the command table in tests.
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview/invocation.hpp"

namespace ll::shell::testing {

struct Answer {
  bool resolved = false;  // false: rejected
  std::string text;       // the JSON value, or the error text
  std::thread::id thread;
};

// What happened to one call, in order. Shared by the responder and the application handle.
struct CallLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Answer> answers;
  std::vector<std::string> trace;  // "event <name> <payload>" and "answer", in arrival order
  bool released = false;           // the responder was destroyed

  // Waits (bounded, so a lost answer fails the test) until the call's responder is gone,
  // that is, until nothing can answer it any more.
  bool wait_released() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
  }
  template <class F>
  void record(F&& f) {
    std::lock_guard lock(mutex);
    f();
    changed.notify_all();
  }
};

class RecordingResponder final : public webview::Responder {
 public:
  explicit RecordingResponder(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  ~RecordingResponder() override {
    log_->record([&] { log_->released = true; });
  }
  void resolve(std::string value_json) override { add(true, std::move(value_json)); }
  void reject(std::string error_text) override { add(false, std::move(error_text)); }

 private:
  void add(bool resolved, std::string text) {
    log_->record([&] {
      log_->answers.push_back(Answer{resolved, std::move(text), std::this_thread::get_id()});
      log_->trace.push_back("answer");
    });
  }
  std::shared_ptr<CallLog> log_;
};

class RecordingApp final : public webview::AppHandle {
 public:
  explicit RecordingApp(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  void emit(std::string_view event, std::string payload_json) override {
    log_->record(
        [&] { log_->trace.push_back("event " + std::string(event) + " " + payload_json); });
  }

 private:
  std::shared_ptr<CallLog> log_;
};

inline webview::Invocation make_call(std::string name, nlohmann::json args,
                                     const std::shared_ptr<CallLog>& log) {
  webview::Invocation call;
  call.name = std::move(name);
  // Through text, as the page's arguments arrive: a parsed 5 is unsigned, a literal one signed.
  call.args = nlohmann::json::parse(args.dump());
  call.window_label = "main";
  call.app = std::make_shared<RecordingApp>(log);
  call.reply = std::make_unique<RecordingResponder>(log);
  return call;
}

}  // namespace ll::shell::testing
