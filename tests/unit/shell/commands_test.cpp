/*
 * Calls go through dispatch_command with the bodies from fake_bodies, and the tests check both
 * what a body was handed and how the call was answered. Arguments are read back from a Received
 * that the test shares with the bodies, while answers and events are read from the call's CallLog.
 * Most tests use run_call, which waits for the call to be released before anything is inspected. A
 * test that needs a body to fail or to return something else replaces that one body before the set
 * is handed over as const.
 */
#include "shell/commands.hpp"

#include <condition_variable>
#include <regex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "unit/shell/fake_bodies.hpp"
#include "unit/shell/recording_call.hpp"

namespace ll::shell {
namespace {

using namespace ll::shell::testing;
using nlohmann::json;

// Sends one call through the table and waits until it can no longer be answered.
std::shared_ptr<CallLog> run_call(std::string name, json args, CommandBodies bodies) {
  // The checks here are EXPECT because the ASSERT macros return from the function without a value,
  // which a function returning the log cannot do.
  auto log = std::make_shared<CallLog>();
  EXPECT_TRUE(dispatch_command(make_call(std::move(name), std::move(args), log),
                               std::make_shared<const CommandBodies>(std::move(bodies))));
  // The reads of answers and trace here and in the callers take no lock, so they must come after
  // this wait.
  EXPECT_TRUE(log->wait_released());
  EXPECT_EQ(log->answers.size(), 1u);
  return log;
}

// Sends one full set of arguments three times, varying just cellStyles. A missing key and an
// explicit null must both arrive as nullopt, while an array of two rows must arrive as a value of
// size 2.
TEST(Commands, BatchExportGetsItsArgumentsPacked) {
  struct Case {
    const char* label;
    json cell_styles;  // discarded when it is the string "<absent>"
    // nullopt means the body must receive no styles at all, which is not the same as styles with
    // zero rows.
    std::optional<std::size_t> style_rows;
  };
  const Case cases[] = {
      {"styles_absent", "<absent>", std::nullopt},
      {"styles_null", nullptr, std::nullopt},
      {"styles_given", json::array({json::array(), json::array()}), 2},
  };
  for (const Case& c : cases) {
    auto got = std::make_shared<Received>();
    // The numbers sit at the top of their ranges: 18446744073709551615 is 2^64-1 and 4294967295 is
    // 2^32-1, so a detour through a signed or narrower type would show. The key "unread" checks
    // that an extra argument does not stop the call.
    json args = {{"sourcePaths", {"/in/a.csv", "/in/b.xlsx"}},
                 {"destinationPath", "/out/x.json"},
                 {"format", "json"},
                 {"columns", {3, 0, 18446744073709551615ULL}},
                 {"options", json::object()},
                 {"totalRows", 4294967295LL},
                 {"unread", "ignored"}};
    // Null and array values compare unequal to the marker string, so both are put in; the marker
    // itself is never sent.
    if (c.cell_styles != "<absent>") args["cellStyles"] = c.cell_styles;
    auto log = run_call("export_batch_data", args, fake_bodies(got));
    EXPECT_EQ(log->answers[0].text, "null") << c.label;
    // This must be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(got->batch) << c.label;
    EXPECT_EQ(got->batch->sourcePaths, (std::vector<std::string>{"/in/a.csv", "/in/b.xlsx"}));
    EXPECT_EQ(got->batch->destinationPath, "/out/x.json");
    EXPECT_EQ(got->batch->format, "json");
    EXPECT_EQ(got->batch->columns, (std::vector<std::uint64_t>{3, 0, 18446744073709551615ULL}));
    EXPECT_EQ(got->batch->totalRows, 4294967295u);
    EXPECT_EQ(got->batch->cellStyles.has_value(), c.style_rows.has_value()) << c.label;
    if (c.style_rows) {
      EXPECT_EQ(got->batch->cellStyles->size(), *c.style_rows) << c.label;
    }
    // The job's events come before its answer.
    EXPECT_EQ(log->trace, (std::vector<std::string>{"event export-progress {}", "answer"}));
  }
}

// sourcePath may be left out, null or a string, and the first two must reach the body alike, as
// nullopt.
TEST(Commands, PreviewExportSourcePathIsOptional) {
  struct Case {
    const char* label;
    json source_path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"absent", "<absent>", std::nullopt},
      {"null", nullptr, std::nullopt},
      {"given", "/in/book.xlsx", "/in/book.xlsx"},
  };
  for (const Case& c : cases) {
    auto got = std::make_shared<Received>();
    // The base arguments contain no sourcePath, so in the "absent" case the key really is missing.
    json args = valid_args("export_preview_data");
    args["sheets"] = json::array({json::object(), json::object()});
    args["columnsToInclude"] = {1, 4};
    if (c.source_path != "<absent>") args["sourcePath"] = c.source_path;
    auto log = run_call("export_preview_data", args, fake_bodies(got));
    EXPECT_EQ(log->answers[0].text, "null") << c.label;
    ASSERT_TRUE(got->sheets) << c.label;
    // The fake sheet decoder returns one default sheet per array element, so two empty objects
    // give a size of 2.
    EXPECT_EQ(got->sheets->sheets.size(), 2u);
    EXPECT_EQ(got->sheets->columnsToInclude, (std::vector<std::uint64_t>{1, 4}));
    EXPECT_EQ(got->sheets->sourcePath, c.expected) << c.label;
  }
}

// One Received serves all three calls. Each call overwrites path, so the checks for a call have to
// come before the next one is sent.
TEST(Commands, SmallBodiesGetTheirArguments) {
  auto got = std::make_shared<Received>();
  // The rows differ in length, and an empty row and an empty cell are among them: none may be
  // dropped, padded or merged.
  run_call("export_excel",
           {{"data", json::array({json::array({"1", ""}), json::array(), json::array({"x"})})},
            {"path", "/o.xlsx"}},
           fake_bodies(got));
  EXPECT_EQ(got->excel_data, (TextRows{{"1", ""}, {}, {"x"}}));
  EXPECT_EQ(got->path, "/o.xlsx");
  // pdf_bytes is empty from the start, so it is the changed path that proves this body ran with an
  // empty list.
  run_call("save_pdf_file", {{"path", "/o.pdf"}, {"data", json::array()}}, fake_bodies(got));
  EXPECT_EQ(got->path, "/o.pdf");
  EXPECT_TRUE(got->pdf_bytes.empty());
  // 0 and 255 are the two ends of what a byte can hold.
  run_call("save_pdf_file", {{"path", "/o.pdf"}, {"data", {0, 37, 255}}}, fake_bodies(got));
  EXPECT_EQ(got->pdf_bytes, (std::vector<std::uint8_t>{0, 37, 255}));
}

TEST(Commands, ReadExcelAnswersAfterItsEvents) {
  auto got = std::make_shared<Received>();
  auto log = run_call("read_excel", {{"path", "/in/a.csv"}}, fake_bodies(got));
  // The trace keeps events and the answer in one sequence, so a single comparison proves that the
  // event came first and that nothing else was sent.
  EXPECT_EQ(log->trace, (std::vector<std::string>{"event file-done \"/in/a.csv\"", "answer"}));
  EXPECT_TRUE(log->answers[0].resolved);
  EXPECT_EQ(log->answers[0].text, "null");
}

TEST(Commands, ScanDirectoryAnswersAJsonList) {
  struct Case {
    const char* label;
    std::vector<std::string> found;
    const char* answer;
  };
  const Case cases[] = {
      {"empty", {}, "[]"},
      {"one", {"/d/a.csv"}, R"(["/d/a.csv"])"},
      {"escaped",
       {"/d/q\"uote.xlsx", "/d/back\\slash.csv", "/d/\xc3\xa9t\xc3\xa9.xls"},
       "[\"/d/q\\\"uote.xlsx\",\"/d/back\\\\slash.csv\",\"/d/\xc3\xa9t\xc3\xa9.xls\"]"},
  };
  for (const Case& c : cases) {
    auto got = std::make_shared<Received>();
    CommandBodies bodies = fake_bodies(got);
    // The list is copied into the lambda, so the body does not depend on the case table.
    bodies.scan_directory = [found = c.found](const std::string&) { return found; };
    auto log = run_call("scan_directory", {{"path", "/d"}}, std::move(bodies));
    EXPECT_TRUE(log->answers[0].resolved) << c.label;
    EXPECT_EQ(log->answers[0].text, c.answer) << c.label;
    // Parsing checks the text independently of the expected string, which could itself be
    // mistyped.
    EXPECT_TRUE(json::accept(log->answers[0].text)) << c.label;
  }
}

// Covers the four commands whose bodies return a Status. The text of a failed Status must become
// the rejection word for word, with no prefix added.
TEST(Commands, BodyErrorTextIsTheAnswer) {
  const char* const kText = "No source files provided";
  const auto fails = [&](auto&&...) -> Status { return fail(kText); };
  struct Case {
    const char* command;
    // A plain function pointer is enough because the lambdas in the table capture nothing; the
    // failing function reaches them as an argument.
    void (*break_body)(CommandBodies&, std::function<Status()>);
  };
  const Case cases[] = {
      {"export_batch_data",
       [](CommandBodies& b, std::function<Status()> f) {
         b.export_batch_task = [f](Emitter&, exports::BatchExportRequest) { return f(); };
       }},
      {"export_preview_data",
       [](CommandBodies& b, std::function<Status()> f) {
         b.export_sheets_task = [f](Emitter&, exports::SheetsExportRequest) { return f(); };
       }},
      {"export_excel",
       [](CommandBodies& b, std::function<Status()> f) {
         b.export_excel = [f](const TextRows&, const std::string&) { return f(); };
       }},
      {"save_pdf_file",
       [](CommandBodies& b, std::function<Status()> f) {
         b.write_pdf_bytes = [f](const std::string&, const std::vector<std::uint8_t>&) {
           return f();
         };
       }},
  };
  for (const Case& c : cases) {
    auto got = std::make_shared<Received>();
    CommandBodies bodies = fake_bodies(got);
    c.break_body(bodies, fails);
    auto log = run_call(c.command, valid_args(c.command), std::move(bodies));
    EXPECT_FALSE(log->answers[0].resolved) << c.command;
    EXPECT_EQ(log->answers[0].text, kText) << c.command;
  }
}

// An exception must turn into one rejection, and its wording depends on the command. read_excel
// answers "Task failed", the two export tasks "Task panicked or failed to join", and the other
// three "Command <name> failed".
TEST(Commands, ThrowingBodyStillAnswersOnce) {
  struct Case {
    const char* command;
    void (*break_body)(CommandBodies&);
    // A regular expression, because the task number in some of the texts is not fixed.
    const char* pattern;
  };
  const Case cases[] = {
      {"read_excel",
       [](CommandBodies& b) {
         b.read_workbook_task = [](Emitter&, const std::string&) {
           throw std::runtime_error("boom");
         };
       },
       R"(Task failed: task \d+ panicked with message "boom")"},
      {"export_batch_data",
       [](CommandBodies& b) {
         b.export_batch_task = [](Emitter&, exports::BatchExportRequest) -> Status {
           throw std::runtime_error("boom");
         };
       },
       R"(Task panicked or failed to join: task \d+ panicked with message "boom")"},
      {"export_preview_data",
       [](CommandBodies& b) {
         b.export_sheets_task = [](Emitter&, exports::SheetsExportRequest) -> Status {
           // The quoted message is what() of std::bad_alloc, whose wording is chosen by the
           // standard library in use.
           throw std::bad_alloc();
         };
       },
       R"(Task panicked or failed to join: task \d+ panicked with message "std::bad_alloc")"},
      {"scan_directory",
       [](CommandBodies& b) {
         b.scan_directory = [](const std::string&) -> std::vector<std::string> {
           throw std::runtime_error("boom");
         };
       },
       "Command scan_directory failed: boom"},
      {"export_excel",
       [](CommandBodies& b) {
         b.export_excel = [](const TextRows&, const std::string&) -> Status {
           throw std::runtime_error("boom");
         };
       },
       "Command export_excel failed: boom"},
      {"save_pdf_file",
       [](CommandBodies& b) {
         b.write_pdf_bytes = [](const std::string&, const std::vector<std::uint8_t>&) -> Status {
           // An int is not a std::exception and has no what(), so the expected text ends after
           // "failed" with no colon or message.
           throw 1;
         };
       },
       "Command save_pdf_file failed"},
  };
  for (const Case& c : cases) {
    auto got = std::make_shared<Received>();
    CommandBodies bodies = fake_bodies(got);
    c.break_body(bodies);
    auto log = run_call(c.command, valid_args(c.command), std::move(bodies));
    EXPECT_FALSE(log->answers[0].resolved) << c.command;
    // regex_match needs the whole text to match, so extra words before or after the pattern fail
    // the case.
    EXPECT_TRUE(std::regex_match(log->answers[0].text, std::regex(c.pattern)))
        << c.command << ": " << log->answers[0].text;
  }
}

TEST(Commands, SameCommandTwiceRunsSideBySide) {
  // Each read waits until both are inside their bodies: that only happens if they overlap.
  struct Meeting {
    // The mutex guards inside, which only goes up: 1 when the first read arrives, 2 when the
    // second does.
    std::mutex mutex;
    std::condition_variable cv;
    int inside = 0;
  };
  auto m = std::make_shared<Meeting>();
  auto got = std::make_shared<Received>();
  CommandBodies bodies = fake_bodies(got);
  bodies.read_workbook_task = [m](Emitter&, const std::string&) {
    std::unique_lock lock(m->mutex);
    ++m->inside;
    // The second read makes the count 2 and wakes the first; its own condition is then already
    // true, so it does not block.
    m->cv.notify_all();
    // Waiting gives up the mutex, which is what lets the other read enter. The limit of 10 seconds
    // turns reads that run one after the other into a failed test and not a hang.
    if (!m->cv.wait_for(lock, std::chrono::seconds(10), [&] { return m->inside == 2; })) {
      throw std::runtime_error("ran alone");
    }
  };
  // Both calls share one set of bodies, so the same function object is entered twice at the same
  // time.
  auto shared = std::make_shared<const CommandBodies>(std::move(bodies));
  auto first = std::make_shared<CallLog>();
  auto second = std::make_shared<CallLog>();
  // This has to return while the first body is still waiting, or the second call could not be sent
  // in time to meet it.
  ASSERT_TRUE(dispatch_command(make_call("read_excel", {{"path", "/a.csv"}}, first), shared));
  ASSERT_TRUE(dispatch_command(make_call("read_excel", {{"path", "/a.csv"}}, second), shared));
  for (const auto& log : {first, second}) {
    ASSERT_TRUE(log->wait_released());
    ASSERT_EQ(log->answers.size(), 1u);
    // A read that timed out would be answered with a text containing "ran alone" and not with
    // null.
    EXPECT_EQ(log->answers[0].text, "null");
  }
}

}  // namespace
}  // namespace ll::shell
