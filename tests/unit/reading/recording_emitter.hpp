// An Emitter that keeps every event, for checking sequences and payload texts.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "cells/emitter.hpp"

namespace ll::reading::testing_support {

struct Event {
  std::string name;
  std::string payload;
};

class RecordingEmitter : public Emitter {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    events.push_back(Event{std::string(event), std::move(payload_json)});
  }
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.name);
    return out;
  }
  std::vector<Event> events;
};

}  // namespace ll::reading::testing_support
