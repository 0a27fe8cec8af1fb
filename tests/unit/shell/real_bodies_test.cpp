// The application's own handler, with the real export decoders bound: the texts a page gets
// for an ill-formed `options` or `sheets`, and that well-formed ones let the call go on.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "shell/dispatch.hpp"
#include "unit/shell/recording_call.hpp"

namespace ll::shell {
namespace {

using namespace ll::shell::testing;
using nlohmann::json;

struct ArgCase {
  const char* label;
  const char* command;
  const char* key;
  const char* value;  // JSON text of the argument; nullptr leaves the key out
  const char* error;  // the text the call is rejected with
};

// Every other argument is well formed, except the one read right after the case's own: the
// page hears that one only when the case's argument was decoded.
json other_args(std::string_view command) {
  if (command == "export_batch_data") {
    return {{"sourcePaths", json::array()},
            {"destinationPath", "/nonexistent-ll-folder/x.csv"},
            {"format", "csv"},
            {"columns", json::array()},
            {"totalRows", -1}};
  }
  return {{"destinationPath", "/nonexistent-ll-folder/x.csv"},
          {"format", "csv"},
          {"options", json::parse("[true,true,true,true,true]")},
          {"columnsToInclude", json::array()}};
}

const ArgCase kCases[] = {
    {"batch_options_missing_key", "export_batch_data", "options", nullptr,
     "invalid args `options` for command `export_batch_data`: "
     "command export_batch_data missing required key options"},
    {"batch_options_missing_field", "export_batch_data", "options",
     R"({"skipDuplicates":false,"skipEmptyRows":false,"skipEmptyColumns":false,
         "freezeHeader":false,"autoSizeColumns":false})",
     "invalid args `options` for command `export_batch_data`: missing field `includeHeader`"},
    {"batch_options_wrong_type_of_a_flag", "export_batch_data", "options",
     R"({"skipDuplicates":0,"skipEmptyRows":false,"skipEmptyColumns":false,"includeHeader":true,
         "freezeHeader":false,"autoSizeColumns":false})",
     "invalid args `options` for command `export_batch_data`: "
     "invalid type: integer `0`, expected a boolean"},
    {"batch_options_five_booleans", "export_batch_data", "options", "[true,true,true,true,true]",
     "invalid args `options` for command `export_batch_data`: "
     "invalid length 5, expected struct ExportOptions with 6 elements"},
    {"batch_options_a_string", "export_batch_data", "options", R"("csv")",
     "invalid args `options` for command `export_batch_data`: "
     "invalid type: string \"csv\", expected struct ExportOptions"},
    {"batch_options_null", "export_batch_data", "options", "null",
     "invalid args `options` for command `export_batch_data`: "
     "invalid type: null, expected struct ExportOptions"},
    // Well-formed: reading goes on to totalRows, whose error is then the answer.
    {"batch_options_six_booleans", "export_batch_data", "options",
     "[false,false,false,true,false,false]",
     "invalid args `totalRows` for command `export_batch_data`: "
     "invalid value: integer `-1`, expected u32"},
    {"preview_sheets_missing_key", "export_preview_data", "sheets", nullptr,
     "invalid args `sheets` for command `export_preview_data`: "
     "command export_preview_data missing required key sheets"},
    {"preview_sheets_an_object", "export_preview_data", "sheets",
     R"({"name":"S","is_active":true,"rows":[]})",
     "invalid args `sheets` for command `export_preview_data`: invalid type: map, expected a "
     "sequence"},
    {"preview_sheets_element_a_string", "export_preview_data", "sheets", R"(["S"])",
     "invalid args `sheets` for command `export_preview_data`: "
     "invalid type: string \"S\", expected struct MultiSheetData"},
    {"preview_sheets_element_of_three", "export_preview_data", "sheets", R"([["S",true,[]]])",
     "invalid args `sheets` for command `export_preview_data`: "
     "invalid length 3, expected struct MultiSheetData with 4 elements"},
    {"preview_sheets_missing_name", "export_preview_data", "sheets",
     R"([{"is_active":true,"rows":[]}])",
     "invalid args `sheets` for command `export_preview_data`: missing field `name`"},
    {"preview_sheets_number_cell", "export_preview_data", "sheets",
     R"([{"name":"S","is_active":true,"rows":[["a",5]]}])",
     "invalid args `sheets` for command `export_preview_data`: "
     "invalid type: integer `5`, expected a string"},
    // Well-formed: reading goes on to options, whose error is then the answer.
    {"preview_sheets_well_formed", "export_preview_data", "sheets", R"([["S",true,[["a"]],null]])",
     "invalid args `options` for command `export_preview_data`: "
     "invalid length 5, expected struct ExportOptions with 6 elements"},
};

class RecordArgument : public ::testing::TestWithParam<ArgCase> {};

TEST_P(RecordArgument, IsRefusedWithTheDecodersText) {
  const ArgCase& c = GetParam();
  auto log = std::make_shared<CallLog>();
  json args = other_args(c.command);
  if (c.value != nullptr) args[c.key] = json::parse(c.value);
  ASSERT_TRUE(invoke_handler(make_call(c.command, std::move(args), log)));
  ASSERT_TRUE(log->wait_released());
  ASSERT_EQ(log->answers.size(), 1u);
  EXPECT_FALSE(log->answers[0].resolved);
  EXPECT_EQ(log->answers[0].text, c.error);
  EXPECT_EQ(log->trace, std::vector<std::string>{"answer"});  // no event before a refusal
}

INSTANTIATE_TEST_SUITE_P(RealBodies, RecordArgument, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.label); });

TEST(RealBodies, PreviewWithEveryArgumentWellFormedReachesTheJob) {
  auto log = std::make_shared<CallLog>();
  // No parent folder and no sheet: the job refuses before it touches the disk.
  json args = {{"sheets", json::array()},
               {"destinationPath", "x.csv"},
               {"format", "csv"},
               {"options", json::parse(R"({"skipDuplicates":false,"skipEmptyRows":false,
                   "skipEmptyColumns":false,"includeHeader":true,"freezeHeader":false,
                   "autoSizeColumns":false})")},
               {"columnsToInclude", json::array()}};
  ASSERT_TRUE(invoke_handler(make_call("export_preview_data", std::move(args), log)));
  ASSERT_TRUE(log->wait_released());
  ASSERT_EQ(log->answers.size(), 1u);
  EXPECT_FALSE(log->answers[0].resolved);
  EXPECT_EQ(log->answers[0].text, "No sheets to export");
}

}  // namespace
}  // namespace ll::shell
