// The batch frame as a writer sees it: the order of its calls, the measuring pass, the
// display-text variant and errors.
#include <gtest/gtest.h>

#include "export/writer.hpp"
#include "helpers.hpp"

namespace ll::exports {
namespace {

using testing::read_file;
using testing::RecordingEmitter;
using testing::TempDir;
using testing::write_file;

// State shared by a test and the writer that the frame creates for it. The frame gets a plain
// function as its factory, which can't capture anything, so the settings and the call log live in
// a global.
struct Script {
  std::vector<std::string> calls;
  bool text_cells = false;
  bool measure = false;
  std::string fail_on_row;  // a row whose JSON text makes row() fail
};
Script g_script;

std::string row_text(std::span<const cells::JsonCell> cells) {
  std::string s;
  cells::append_json_row(s, cells);
  return s;
}

// Logs each call it receives and writes each row as one line of JSON text, so a test can check
// both the order of calls and the output.
class ScriptedWriter final : public BatchWriter {
 public:
  explicit ScriptedWriter(BatchContext& ctx) : ctx_(ctx) {}
  bool text_cells() const override { return g_script.text_cells; }
  Status setup() override {
    std::string cols;
    for (auto c : ctx_.columns) cols += std::to_string(c) + " ";
    g_script.calls.push_back("setup " + std::string(ctx_.format) + " columns " + cols);
    if (!g_script.measure) return {};
    // Runs the measuring pass inside setup(), before the first row() call, and hands its status
    // back to the frame.
    return ctx_.measure_sources([](std::span<const cells::JsonCell> sel) -> Status {
      g_script.calls.push_back("measure " + row_text(sel));
      return {};
    });
  }
  Status row(std::string_view sheet, std::span<const cells::JsonCell> cells) override {
    const std::string text = row_text(cells);
    // Logged before the failure check, so a refused row is the last call in the log though nothing
    // is written for it.
    g_script.calls.push_back(std::string(sheet) + " " + text);
    if (text == g_script.fail_on_row) return fail("row refused");
    return ctx_.out.write(text + "\n");
  }
  Status finish() override {
    g_script.calls.push_back("finish");
    return ctx_.out.write("end\n");
  }

 private:
  BatchContext& ctx_;
};

std::unique_ptr<BatchWriter> make_scripted(BatchContext& ctx) {
  return std::make_unique<ScriptedWriter>(ctx);
}

// Two sources of two rows each, whose second column is empty throughout. SetUp() also clears the
// global script, so settings don't leak from one test to the next.
class BatchFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = {};
    write_file(dir_.file("a.csv"), "h,\n007,\n");
    write_file(dir_.file("b.csv"), "h,\n2,\n");
    req_.sourcePaths = {dir_.file("a.csv"), dir_.file("b.csv")};
    req_.destinationPath = dir_.file("out.txt");
    // The values go by position; the third turns on the dropping of empty columns.
    req_.options = {false, true, true, true, false, true};
    req_.totalRows = 4;
  }
  TempDir dir_;
  BatchExportRequest req_;
  RecordingEmitter app_;
};

TEST_F(BatchFrame, CallsInOrderWithTheMeasuringPass) {
  g_script.measure = true;
  ASSERT_TRUE(run_batch_frame(app_, req_, "fmt", &make_scripted));
  // The header of b.csv shows up in neither pass: measuring sees the same filtered rows as
  // writing. The progress count below still reaches 4 because the dropped header was read.
  EXPECT_EQ(g_script.calls, (std::vector<std::string>{
                                "setup fmt columns 0 ",  // the pre-pass dropped the empty column
                                "measure [\"h\"]", "measure [7]", "measure [2]", "Data [\"h\"]",
                                "Data [7]", "Data [2]", "finish"}));
  EXPECT_EQ(read_file(req_.destinationPath), "[\"h\"]\n[7]\n[2]\nend\n");
  // Only the main pass counts rows.
  EXPECT_EQ(app_.payloads(),
            (std::vector<std::string>{R"({"current":4,"total":4,"percentage":100.0})"}));
}

TEST_F(BatchFrame, DisplayTextVariant) {
  g_script.text_cells = true;
  req_.options.skipEmptyColumns = false;
  ASSERT_TRUE(run_batch_frame(app_, req_, "pdf", &make_scripted));
  // Entry 0 is setup and entry 1 the header. As display text 007 keeps its zeros, where the typed
  // cell gives 7, and the empty second column stays because dropping is off.
  EXPECT_EQ(g_script.calls[2], "Data [\"007\",\"\"]");
}

TEST_F(BatchFrame, RowErrorEndsTheExportWithoutFinishing) {
  // This is the last row of the second source, so the header and [7] have already been written
  // when the failure comes.
  g_script.fail_on_row = "[2]";
  const auto before = testing::folder_names(dir_.path());
  auto st = run_batch_frame(app_, req_, "fmt", &make_scripted);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "row refused");
  EXPECT_EQ(g_script.calls.back(), "Data [2]");
  // The rows written before the failure went to a temporary file, removed with it.
  EXPECT_EQ(testing::folder_names(dir_.path()), before);
}

}  // namespace
}  // namespace ll::exports
