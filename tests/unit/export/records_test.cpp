/*
 * Checks how JSON arguments turn into the export's records and how progress is written back as
 * JSON. Two tables drive parameterised tests for the options and the sheets: each row holds JSON
 * text and either the exact error or an empty string for success. Separate tests then look at
 * decoded values, since the sheets table only tells success from failure. A record may come as an
 * object or as a list of its fields in order, and errors must match word for word.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "export/export.hpp"
#include "export/row_rules.hpp"

namespace ll::exports {
namespace {

using nlohmann::json;

// `want` counts only when `error` is empty; rows that expect an error leave it at its defaults.
struct OptionsCase {
  std::string_view name;
  std::string_view input;  // JSON text of the `options` argument
  std::string_view error;  // exact reason; empty when it decodes
  ExportOptions want{};
};

// The list form takes the six flags in the order of the struct. Alternating true and false makes a
// swap of two neighbouring flags show. Where two fields are missing, the error names
// `skipEmptyRows` before `autoSizeColumns`, which is the struct's order and not the alphabetical
// order in which nlohmann keeps keys. A wrong type wins over other faults: [true,null] is also too
// short, but the null is what gets reported.
const OptionsCase kOptionsCases[] = {
    {"object_any_order_extra_key",
     R"({"autoSizeColumns":false,"zzz":[1,{}],"freezeHeader":true,"includeHeader":false,
         "skipEmptyColumns":true,"skipEmptyRows":false,"skipDuplicates":true})",
     "",
     {true, false, true, false, true, false}},
    {"object_missing_include_header",
     R"({"skipDuplicates":false,"skipEmptyRows":true,"skipEmptyColumns":false,"freezeHeader":false,"autoSizeColumns":true})",
     "missing field `includeHeader`"},
    {"object_two_missing_names_the_first",
     R"({"skipDuplicates":false,"skipEmptyColumns":false,"includeHeader":true,"freezeHeader":false})",
     "missing field `skipEmptyRows`"},
    {"object_type_error_before_missing", R"({"includeHeader":"yes"})",
     "invalid type: string \"yes\", expected a boolean"},
    {"object_number_value", R"({"includeHeader":1})",
     "invalid type: integer `1`, expected a boolean"},
    {"array_six",
     "[true,false,true,false,true,false]",
     "",
     {true, false, true, false, true, false}},
    {"array_five", "[true,true,true,true,true]",
     "invalid length 5, expected struct ExportOptions with 6 elements"},
    {"array_seven", "[true,true,true,true,true,true,true]",
     "invalid length 7, expected fewer elements in array"},
    {"array_wrong_kind_first", "[true,null]", "invalid type: null, expected a boolean"},
    {"string", R"("csv")", "invalid type: string \"csv\", expected struct ExportOptions"},
    {"number", "5", "invalid type: integer `5`, expected struct ExportOptions"},
};

class OptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, Decodes) {
  const OptionsCase& c = GetParam();
  // Parsing must succeed for each row, as the cases are about the shape of valid JSON and not its
  // syntax.
  auto got = export_options_arg(json::parse(c.input));
  if (c.error.empty()) {
    ASSERT_TRUE(got) << got.error();
    // Fields are compared one by one, so a failure names the flag that went wrong.
    EXPECT_EQ(got->skipDuplicates, c.want.skipDuplicates);
    EXPECT_EQ(got->skipEmptyRows, c.want.skipEmptyRows);
    EXPECT_EQ(got->skipEmptyColumns, c.want.skipEmptyColumns);
    EXPECT_EQ(got->includeHeader, c.want.includeHeader);
    EXPECT_EQ(got->freezeHeader, c.want.freezeHeader);
    EXPECT_EQ(got->autoSizeColumns, c.want.autoSizeColumns);
  } else {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

// The case name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Records, OptionsTest, ::testing::ValuesIn(kOptionsCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Has no expected value, unlike the options cases; the tests further down check where the fields
// land.
struct SheetsCase {
  std::string_view name;
  std::string_view input;  // JSON text of the `sheets` argument
  std::string_view error;
};

// `sourceColumns` needs one entry for each column of the widest row: rows of 3 and 1 cells make a
// width of 3, so [0,1] is refused with length 2. With no rows, or one empty row, the width is 0
// and only an empty list fits. Decoding checks the number and kind of entries but not their upper
// bound, so 99 passes. The list form has four places and none for this field, so a fifth element
// is an error even when it would be a valid map.
const SheetsCase kSheetsCases[] = {
    {"object_without_styles", R"([{"name":"S","is_active":true,"rows":[["a"]]}])", ""},
    {"object_styles_null", R"([{"name":"S","is_active":false,"rows":[],"cellStyles":null}])", ""},
    {"styles_row_of_null_and_object",
     R"([{"name":"S","is_active":false,"rows":[["a","b"]],"cellStyles":[[null,{"color":"#FF0000"}]]}])",
     ""},
    {"styles_element_null", R"([{"name":"S","is_active":false,"rows":[],"cellStyles":[null]}])",
     "invalid type: null, expected a sequence"},
    {"number_cell", R"([{"name":"S","is_active":false,"rows":[["a",5]]}])",
     "invalid type: integer `5`, expected a string"},
    {"null_cell", R"([{"name":"S","is_active":false,"rows":[[null]]}])",
     "invalid type: null, expected a string"},
    {"missing_name_before_rows", R"([{"is_active":false}])", "missing field `name`"},
    {"missing_rows", R"([{"name":"S","is_active":false}])", "missing field `rows`"},
    {"array_four", R"([["S",true,[["a"]],null]])", ""},
    {"array_three", R"([["S",true,[["a"]]]])",
     "invalid length 3, expected struct MultiSheetData with 4 elements"},
    {"array_five", R"([["S",true,[],null,1]])",
     "invalid length 5, expected fewer elements in array"},
    {"element_string", R"(["S"])", "invalid type: string \"S\", expected struct MultiSheetData"},
    // Source columns of the page's columns: object shape only, one entry per column.
    {"source_columns_mapped",
     R"([{"name":"S","is_active":false,"rows":[["a","b","c"]],"sourceColumns":[2,null,0]}])", ""},
    {"source_columns_null",
     R"([{"name":"S","is_active":false,"rows":[["a"]],"sourceColumns":null}])", ""},
    {"source_columns_empty_sheet",
     R"([{"name":"S","is_active":false,"rows":[[]],"sourceColumns":[]}])", ""},
    {"source_columns_past_any_width_decode",
     R"([{"name":"S","is_active":false,"rows":[["a"]],"sourceColumns":[99]}])", ""},
    {"source_columns_negative",
     R"([{"name":"S","is_active":false,"rows":[["a","b"]],"sourceColumns":[0,-1]}])",
     "invalid value: integer `-1`, expected a source column index (a non-negative integer) or "
     "null"},
    {"source_columns_fraction",
     R"([{"name":"S","is_active":false,"rows":[["a"]],"sourceColumns":[1.5]}])",
     "invalid value: floating point `1.5`, expected a source column index (a non-negative integer) "
     "or null"},
    {"source_columns_text",
     R"([{"name":"S","is_active":false,"rows":[["a"]],"sourceColumns":["0"]}])",
     "invalid type: string \"0\", expected a source column index (a non-negative integer) or null"},
    {"source_columns_not_a_list",
     R"([{"name":"S","is_active":false,"rows":[["a"]],"sourceColumns":0}])",
     "invalid type: integer `0`, expected a sequence"},
    {"source_columns_too_short",
     R"([{"name":"S","is_active":false,"rows":[["a","b","c"],["d"]],"sourceColumns":[0,1]}])",
     "invalid length 2, expected one `sourceColumns` entry per column of the sheet (3)"},
    {"source_columns_too_long_for_no_rows",
     R"([{"name":"S","is_active":false,"rows":[],"sourceColumns":[0]}])",
     "invalid length 1, expected one `sourceColumns` entry per column of the sheet (0)"},
    {"source_columns_in_the_array_shape", R"([["S",true,[["a"]],null,[0]]])",
     "invalid length 5, expected fewer elements in array"},
    {"not_a_list", R"({"name":"S"})", "invalid type: map, expected a sequence"},
};

class SheetsTest : public ::testing::TestWithParam<SheetsCase> {};

TEST_P(SheetsTest, Decodes) {
  const SheetsCase& c = GetParam();
  auto got = sheets_arg(json::parse(c.input));
  if (c.error.empty()) {
    // On success only acceptance is checked, with the error text shown if the decoder refused.
    ASSERT_TRUE(got) << got.error();
  } else {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Records, SheetsTest, ::testing::ValuesIn(kSheetsCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(Records, SheetFieldsLandWhereTheyBelong) {
  // One list mixes both shapes, so each sheet has to be recognised on its own.
  auto got = sheets_arg(json::parse(R"([["S",true,[["a","b"]],[[null,{"color":"#FF0000"}]]],
                                       {"name":"T","is_active":false,"rows":[],"cellStyles":null}])"));
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].name, "S");
  EXPECT_TRUE((*got)[0].is_active);
  EXPECT_EQ((*got)[0].rows, (std::vector<std::vector<std::string>>{{"a", "b"}}));
  ASSERT_TRUE((*got)[0].cellStyles);
  // A null inside the style grid stays as a JSON null and keeps its cell's place, so the colour is
  // still found at column 1.
  EXPECT_TRUE((*(*got)[0].cellStyles)[0][0].is_null());
  EXPECT_EQ((*(*got)[0].cellStyles)[0][1]["color"], "#FF0000");
  // A null for the whole grid means no styles at all, which is different from a grid of nulls.
  EXPECT_FALSE((*got)[1].cellStyles);
  EXPECT_FALSE((*got)[0].sourceColumns);
}

TEST(Records, SourceColumnsKeepInsertedColumnsAsNone) {
  // Column 0 of the page comes from source column 2, column 1 has no source, and column 2 comes
  // from source column 0.
  auto got = sheets_arg(json::parse(
      R"([{"name":"S","is_active":false,"rows":[["a","b","c"]],"sourceColumns":[2,null,0]}])"));
  ASSERT_TRUE(got) << got.error();
  using Map = std::vector<std::optional<std::uint64_t>>;
  // The none must stay at index 1: dropping it would shift the entry 0 onto the wrong column.
  // Comparing the optional with a plain vector also fails if the optional is empty.
  EXPECT_EQ((*got)[0].sourceColumns, (Map{2, std::nullopt, 0}));
}

TEST(Records, BatchCellStylesNullGivesNone) {
  // The result has two layers: the outer one says that decoding worked, the inner one whether
  // there are styles.
  auto none = cell_styles_arg(json(nullptr));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // The number stands where a row of styles belongs, so the list itself is accepted and its
  // element is refused.
  auto bad = cell_styles_arg(json::parse("[1]"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid type: integer `1`, expected a sequence");
}

TEST(Records, ProgressPayload) {
  // A whole percentage keeps its ".0", so the text stays that of a floating-point number.
  EXPECT_EQ(serialize_export_progress({5, 10, 50.0}),
            R"({"current":5,"total":10,"percentage":50.0})");
  // The digits depend on the order of the arithmetic: dividing first and then multiplying by 100
  // gives this last digit, so the expression should stay as it is.
  EXPECT_EQ(serialize_export_progress({1, 3, 1.0 / 3 * 100}),
            R"({"current":1,"total":3,"percentage":33.33333333333333})");
  // With a total of 0 the percentage is written as given, 100.0 here and 0.0 below, and is not
  // worked out from the two counts.
  EXPECT_EQ(serialize_export_progress({0, 0, 100.0}),
            R"({"current":0,"total":0,"percentage":100.0})");
  EXPECT_EQ(serialize_export_progress({10, 0, 0.0}),
            R"({"current":10,"total":0,"percentage":0.0})");
}

}  // namespace
}  // namespace ll::exports
