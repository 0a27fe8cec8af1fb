/*
 * Checks which names dispatch_command takes and what becomes of a call either way. A declined name
 * must come back untouched and unanswered with no body run, while a name in the table must reach
 * its own body and be answered once, on the expected thread. Both suites share the pattern of a
 * CallLog for the answers and a Received for the bodies that ran, and both wait for release before
 * drawing conclusions.
 */
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/commands.hpp"
#include "unit/shell/fake_bodies.hpp"
#include "unit/shell/recording_call.hpp"

namespace ll::shell {
namespace {

using namespace ll::shell::testing;

struct NameCase {
  const char* label;
  // A std::string and not a char pointer, so that a NUL inside the name survives: "read_excel"
  // plus a NUL is built with length 11, one more than the command's own ten bytes.
  std::string name;
};

// Each name is sent with read_excel's valid arguments; none of them may be taken.
const NameCase kDeclined[] = {
    {"empty", ""},
    {"capital_letter", "Read_excel"},
    {"all_capitals", "READ_EXCEL"},
    {"trailing_blank", "read_excel "},
    {"leading_blank", " read_excel"},
    {"trailing_nul", std::string("read_excel\0", 11)},
    {"nul_inside_same_length", std::string("read\0excel", 10)},
    {"nine_bytes", "read_exce"},
    {"ten_bytes_not_in_table", "read_excep"},
    {"twenty_three_bytes", "export_preview_data_xyz"},
    {"twenty_four_bytes", "export_preview_data_wxyz"},
    {"prefix_of_a_command", "export_batch"},
    {"hyphenated", "read-excel"},
    {"framework_service", "plugin:fs|write_text_file"},
};

class DeclinedName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeclinedName, IsLeftUnansweredForTheLayer) {
  auto log = std::make_shared<CallLog>();
  auto got = std::make_shared<Received>();
  // The arguments are valid for read_excel, so only the name can be the reason for declining.
  webview::Invocation call = make_call(GetParam().name, valid_args("read_excel"), log);
  // std::move is just a cast here; the checks below read call again because a declined call must
  // not have been moved from.
  EXPECT_FALSE(
      dispatch_command(std::move(call), std::make_shared<const CommandBodies>(fake_bodies(got))));
  // Declining does not take the record: the layer still holds the unanswered responder.
  EXPECT_NE(call.reply, nullptr);
  EXPECT_EQ(call.name, GetParam().name);
  // Drops the responder that this test still holds. Until that happens the log cannot be released,
  // and the wait below would not succeed.
  call = {};
  ASSERT_TRUE(log->wait_released());
  EXPECT_TRUE(log->answers.empty());
  EXPECT_TRUE(got->ran.empty());
}

// The labels serve as test names because GoogleTest accepts only letters, digits and underscores
// there, which several of the names tried do not satisfy.
INSTANTIATE_TEST_SUITE_P(Dispatch, DeclinedName, ::testing::ValuesIn(kDeclined),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

struct TakenCase {
  const char* name;
  const char* body;        // the body the table must reach
  const char* answer;      // the JSON value it must resolve with
  bool on_calling_thread;  // answered before dispatch returns, on its thread
};
// The answer for scan_directory comes from two fakes: valid_args sends "/in/book.xlsx" and the
// fake body appends "/a.csv" to it.
const TakenCase kTaken[] = {
    {"read_excel", "read_workbook_task", "null", false},
    {"export_excel", "export_excel", "null", false},
    {"save_pdf_file", "write_pdf_bytes", "null", true},
    {"scan_directory", "scan_directory", R"(["/in/book.xlsx/a.csv"])", false},
    {"export_batch_data", "export_batch_task", "null", false},
    {"export_preview_data", "export_sheets_task", "null", false},
};

class TableName : public ::testing::TestWithParam<TakenCase> {};

TEST_P(TableName, IsTakenAndAnsweredExactlyOnce) {
  const TakenCase& c = GetParam();
  auto log = std::make_shared<CallLog>();
  auto got = std::make_shared<Received>();
  ASSERT_TRUE(dispatch_command(make_call(c.name, valid_args(c.name), log),
                               std::make_shared<const CommandBodies>(fake_bodies(got))));
  // This has to come before the wait, since it proves that the answer was already there when
  // dispatch returned.
  if (c.on_calling_thread) {
    std::lock_guard lock(log->mutex);
    ASSERT_EQ(log->answers.size(), 1u);
    EXPECT_EQ(log->answers[0].thread, std::this_thread::get_id());
  }
  ASSERT_TRUE(log->wait_released());
  ASSERT_EQ(log->answers.size(), 1u);
  EXPECT_TRUE(log->answers[0].resolved) << log->answers[0].text;
  EXPECT_EQ(log->answers[0].text, c.answer);
  if (!c.on_calling_thread) {
    EXPECT_NE(log->answers[0].thread, std::this_thread::get_id());
  }
  // Comparing the whole list shows that the body ran once and that no other body ran.
  EXPECT_EQ(got->ran, std::vector<std::string>{c.body});
}

INSTANTIATE_TEST_SUITE_P(Dispatch, TableName, ::testing::ValuesIn(kTaken),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ll::shell
