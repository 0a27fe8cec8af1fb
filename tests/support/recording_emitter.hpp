// Emitters for tests: one that keeps every event, one that drops them.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cells/emitter.hpp"

namespace ll::test_support {

struct Event {
  std::string name;
  std::string payload;
};

// Keeps every event in order. emit() may be called from any thread; read `events` once the
// calls are over.
class RecordingEmitter : public Emitter {
 public:
  RecordingEmitter() = default;
  // Moves the record (tests return it from helpers), never while events arrive.
  RecordingEmitter(RecordingEmitter&& other) noexcept
      : events(std::move(other.events)), hook(std::move(other.hook)) {}
  RecordingEmitter& operator=(RecordingEmitter&& other) noexcept {
    events = std::move(other.events);
    hook = std::move(other.hook);
    return *this;
  }

  void emit(std::string_view event, std::string payload_json) override {
    {
      const std::lock_guard lock(mutex_);
      events.push_back(Event{std::string(event), std::move(payload_json)});
    }
    if (hook) hook(event);
  }

  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.name);
    return out;
  }

  // The payloads of the events called `name`, in order.
  [[nodiscard]] std::vector<std::string> payloads(std::string_view name = "export-progress") const {
    std::vector<std::string> out;
    for (const Event& e : events) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }

  std::vector<Event> events;
  // Runs after each event is kept, on the emitting thread.
  std::function<void(std::string_view event)> hook;

 private:
  std::mutex mutex_;
};

class NullEmitter final : public Emitter {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace ll::test_support
