// Shared pieces of the export tests: a scratch folder, a recording emitter, golden files.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cells/emitter.hpp"

namespace ll::exports::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = fs::temp_directory_path() / ("ll_export_" + std::to_string(::getpid())) / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }
  [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

struct Event {
  std::string name;
  std::string payload;
};

class RecordingEmitter final : public Emitter {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    events.push_back({std::string(event), std::move(payload_json)});
  }
  [[nodiscard]] std::vector<std::string> payloads(std::string_view name = "export-progress") const {
    std::vector<std::string> out;
    for (const Event& e : events) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }
  std::vector<Event> events;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Compares `actual` with tests/golden/<rel>; LL_UPDATE_GOLDEN=1 rewrites the file instead.
inline void expect_golden(const std::string& rel, const std::string& actual) {
  const fs::path golden = fs::path(LL_SOURCE_DIR) / "tests" / "golden" / rel;
  if (const char* u = std::getenv("LL_UPDATE_GOLDEN"); u != nullptr && std::string(u) == "1") {
    fs::create_directories(golden.parent_path());
    write_file(golden, actual);
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << "missing golden file " << golden;
  EXPECT_EQ(read_file(golden), actual) << "golden " << rel;
}

}  // namespace ll::exports::testing
