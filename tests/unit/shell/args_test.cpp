/*
 * Pins down the exact error texts for bad command arguments and shows that a bad argument stops a
 * command before its body runs. Each table row changes a valid argument object through patched()
 * and sends it through dispatch_command with fake bodies; a call log and a Received record then
 * show what was answered and what ran. The last tests use ArgReader directly for rules that need
 * no dispatch: cutting long text, arguments that are not an object, and optional keys.
 */
#include "shell/args.hpp"

#include <string>

#include <gtest/gtest.h>

#include "cells/json_decode.hpp"
#include "shell/commands.hpp"
#include "unit/shell/fake_bodies.hpp"
#include "unit/shell/recording_call.hpp"

namespace ll::shell {
namespace {

using namespace ll::shell::testing;
using nlohmann::json;

// `valid_args(command)` with `patch` applied: keys set to a value, or removed when the
// value is the sentinel "<absent>".
json patched(std::string_view command, const json& patch) {
  // Starting from valid arguments keeps each row down to its own fault: every key the patch leaves
  // alone still decodes.
  json args = valid_args(command);
  for (const auto& [key, value] : patch.items()) {
    // The sentinel is needed because null is a value under test in its own right: a path of null
    // gives "invalid type: null", while a removed path gives "missing required key".
    if (value == "<absent>") {
      args.erase(key);
    } else {
      args[key] = value;
    }
  }
  return args;
}

// One bad call: the label becomes the test's name, patch is laid over the command's valid
// arguments, and error is the complete expected answer, compared character by character.
struct ArgCase {
  const char* label;
  const char* command;
  json patch;
  const char* error;
};

// Each text names the key and the command, then the reason. Wrong kinds read "invalid type" and
// numbers out of range "invalid value": 256 is one past the largest u8, and 4294967296 is one past
// the largest u32. Rows with several faults fix the reading order, since only the first is
// reported: export_excel reads data before path, save_pdf_file reads path before data, and
// export_batch_data reports destinationPath ahead of columns and totalRows. Changing the order in
// which a command reads its arguments therefore changes these answers.
const ArgCase kArgCases[] = {
    {"read_excel_missing_path",
     "read_excel",
     {{"path", "<absent>"}},
     "invalid args `path` for command `read_excel`: command read_excel missing required key path"},
    {"read_excel_path_integer",
     "read_excel",
     {{"path", 5}},
     "invalid args `path` for command `read_excel`: invalid type: integer `5`, expected a string"},
    {"read_excel_path_null",
     "read_excel",
     {{"path", nullptr}},
     "invalid args `path` for command `read_excel`: invalid type: null, expected a string"},
    {"scan_directory_path_list",
     "scan_directory",
     {{"path", {"a"}}},
     "invalid args `path` for command `scan_directory`: invalid type: sequence, expected a string"},
    {"key_differs_in_case",
     "scan_directory",
     {{"path", "<absent>"}, {"Path", "/d"}},
     "invalid args `path` for command `scan_directory`: command scan_directory missing required "
     "key path"},
    {"export_excel_reads_data_first",
     "export_excel",
     {{"data", "<absent>"}, {"path", "<absent>"}},
     "invalid args `data` for command `export_excel`: command export_excel missing required key "
     "data"},
    {"export_excel_number_cell",
     "export_excel",
     {{"data", json::array({json::array({"a", 1})})}},
     "invalid args `data` for command `export_excel`: invalid type: integer `1`, expected a "
     "string"},
    {"export_excel_missing_path",
     "export_excel",
     {{"path", "<absent>"}},
     "invalid args `path` for command `export_excel`: command export_excel missing required key "
     "path"},
    {"save_pdf_reads_path_first",
     "save_pdf_file",
     {{"path", "<absent>"}, {"data", "x"}},
     "invalid args `path` for command `save_pdf_file`: command save_pdf_file missing required key "
     "path"},
    {"save_pdf_byte_256",
     "save_pdf_file",
     {{"data", {0, 255, 256}}},
     "invalid args `data` for command `save_pdf_file`: invalid value: integer `256`, expected u8"},
    {"save_pdf_byte_negative",
     "save_pdf_file",
     {{"data", {-1}}},
     "invalid args `data` for command `save_pdf_file`: invalid value: integer `-1`, expected u8"},
    {"save_pdf_data_text",
     "save_pdf_file",
     {{"data", "%PDF"}},
     "invalid args `data` for command `save_pdf_file`: invalid type: string \"%PDF\", expected a "
     "sequence"},
    {"save_pdf_data_text_with_breaks",
     "save_pdf_file",
     {{"data", "a\nb\t\"c\"\\\u0001"}},
     "invalid args `data` for command `save_pdf_file`: invalid type: string "
     "\"a\\nb\\t\\\"c\\\"\\\\\\u{1}\", expected a sequence"},
    {"batch_total_rows_negative",
     "export_batch_data",
     {{"totalRows", -1}},
     "invalid args `totalRows` for command `export_batch_data`: invalid value: integer `-1`, "
     "expected u32"},
    {"batch_total_rows_too_large",
     "export_batch_data",
     {{"totalRows", 4294967296LL}},
     "invalid args `totalRows` for command `export_batch_data`: invalid value: integer "
     "`4294967296`, "
     "expected u32"},
    {"batch_total_rows_text",
     "export_batch_data",
     {{"totalRows", "10"}},
     "invalid args `totalRows` for command `export_batch_data`: invalid type: string \"10\", "
     "expected u32"},
    {"batch_column_fraction",
     "export_batch_data",
     {{"columns", {0, 1.5}}},
     "invalid args `columns` for command `export_batch_data`: invalid value: floating point `1.5`, "
     "expected u64"},
    {"batch_first_bad_argument_wins",
     "export_batch_data",
     {{"destinationPath", "<absent>"}, {"columns", "x"}, {"totalRows", -1}},
     "invalid args `destinationPath` for command `export_batch_data`: command export_batch_data "
     "missing "
     "required key destinationPath"},
    {"batch_options_from_decoder",
     "export_batch_data",
     {{"options", true}},
     "invalid args `options` for command `export_batch_data`: invalid type: boolean `true`, "
     "expected struct "
     "ExportOptions"},
    {"batch_cell_styles_wrong_type",
     "export_batch_data",
     {{"cellStyles", 3}},
     "invalid args `cellStyles` for command `export_batch_data`: invalid type: integer `3`, "
     "expected a "
     "sequence"},
    {"preview_missing_sheets",
     "export_preview_data",
     {{"sheets", "<absent>"}},
     "invalid args `sheets` for command `export_preview_data`: command export_preview_data missing "
     "required "
     "key sheets"},
    {"preview_negative_column",
     "export_preview_data",
     {{"columnsToInclude", {-3}}},
     "invalid args `columnsToInclude` for command `export_preview_data`: invalid value: integer "
     "`-3`, "
     "expected u64"},
    {"preview_source_path_integer",
     "export_preview_data",
     {{"sourcePath", 7}},
     "invalid args `sourcePath` for command `export_preview_data`: invalid type: integer `7`, "
     "expected a "
     "string"},
};

class ArgumentError : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentError, RejectsBeforeAnyWork) {
  const ArgCase& c = GetParam();
  auto log = std::make_shared<CallLog>();
  auto got = std::make_shared<Received>();
  // Dispatch returns true even though the arguments are bad; the failure reaches the caller only
  // as the call's answer.
  ASSERT_TRUE(dispatch_command(make_call(c.command, patched(c.command, c.patch), log),
                               std::make_shared<const CommandBodies>(fake_bodies(got))));
  // Comes before the log is read, and stops the test if the wait fails.
  ASSERT_TRUE(log->wait_released());
  ASSERT_EQ(log->answers.size(), 1u);
  // The answer must be a rejection carrying the text, not a resolved result that happens to
  // contain it.
  EXPECT_FALSE(log->answers[0].resolved);
  EXPECT_EQ(log->answers[0].text, c.error);
  // No fake body was entered, so the arguments were refused before any command work began.
  EXPECT_TRUE(got->ran.empty());
  EXPECT_EQ(log->trace, std::vector<std::string>{"answer"});  // no event before it
}

// Uses the label as the test name suffix, so labels must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Args, ArgumentError, ::testing::ValuesIn(kArgCases),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

TEST(ArgReader, LongTextInAnErrorIsCutBeforeAWholeCharacter) {
  // Byte 100 falls inside the two bytes of "é": the cut comes before it.
  const json args = {{"flag", std::string(99, 'x') + "\u00e9tail"}};
  // The 99 x's fill offsets 0 to 98 and the "é" takes 99 and 100. A cut after 100 bytes would keep
  // half of it, so 99 bytes remain, followed by the ellipsis. Asking for a boolean is what forces
  // the text into the error.
  const auto flag = ArgReader(args, "cmd").required("flag", json_decode::as_bool);
  ASSERT_FALSE(flag);
  EXPECT_EQ(flag.error(), "invalid args `flag` for command `cmd`: invalid type: string \"" +
                              std::string(99, 'x') + "…\", expected a boolean");
}

TEST(ArgReader, ArgumentsThatAreNotAnObjectHoldNoKey) {
  // Null, a list and a bare string all give the missing-key error rather than a type error about
  // the arguments as a whole. The list and the string even hold a plausible path, which must not
  // be taken for the value.
  for (const json& args : {json(nullptr), json::array({"/d"}), json("/d")}) {
    const auto path = ArgReader(args, "scan_directory").required("path", json_decode::as_string);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(),
              "invalid args `path` for command `scan_directory`: command scan_directory missing "
              "required key path");
  }
}

TEST(ArgReader, OptionalIsNoneWhenAbsentOrNull) {
  const json args = {{"a", nullptr}, {"b", "x"}, {"c", 1}};
  const ArgReader reader(args, "cmd");
  // The outer value() asserts that reading succeeded; the inner optional is empty. Null under "a"
  // and the absent key "z" give the same result, unlike required(), where null is a type error.
  EXPECT_EQ(reader.optional("a", json_decode::as_string).value(), std::nullopt);
  EXPECT_EQ(reader.optional("z", json_decode::as_string).value(), std::nullopt);
  EXPECT_EQ(reader.optional("b", json_decode::as_string).value(), "x");
  // Optional excuses only a missing or null value. One of the wrong type is still an error, with
  // the same wording as for a required key.
  const auto wrong = reader.optional("c", json_decode::as_string);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(),
            "invalid args `c` for command `cmd`: invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace ll::shell
