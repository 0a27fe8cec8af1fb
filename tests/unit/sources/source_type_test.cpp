/*
 * Checks how a path's ending selects the kind of source and its delimiter, and how unicode_lower()
 * lower-cases UTF-8 text. Both run from tables of plain strings, and the paths are only examined
 * as text, so no file has to exist. Endings are matched without regard to case, and names that are
 * not valid UTF-8 must still be handled.
 */
#include <string>

#include <gtest/gtest.h>

#include "sources/sources.hpp"

namespace ll::sources {
namespace {

struct TypeCase {
  std::string_view name;
  std::string_view path;
  SourceKind kind;
  // The default merely fills the field for rows whose kind is not Delimited; the test does not
  // look at it there.
  char delimiter = ',';
};

const TypeCase kTypeCases[] = {
    {"csv", "/data/a.csv", SourceKind::Delimited, ','},
    {"csv_upper", "/data/A.CSV", SourceKind::Delimited, ','},
    {"tsv", "/data/a.tsv", SourceKind::Delimited, '\t'},
    {"txt_upper", "/data/a.TXT", SourceKind::Delimited, '\t'},
    {"xlsx_upper", "/data/a.XLSX", SourceKind::Workbook},
    {"xls", "/data/a.xls", SourceKind::Workbook},
    {"bare_ending", ".csv", SourceKind::Delimited, ','},
    {"xlsm", "/data/a.xlsm", SourceKind::None},
    {"ods", "/data/a.ods", SourceKind::None},
    {"no_extension", "/data/csv", SourceKind::None},
    {"short", "a.c", SourceKind::None},
    {"empty", "", SourceKind::None},
    {"ending_in_folder_only", "/data.csv/a", SourceKind::None},
    // U+212A KELVIN SIGN lower-cases to k, but the endings have no k; Cyrillic stays.
    {"non_ascii_name",
     "/d\xC3\x84ta/\xC3\x9C"
     "ber.CSV",
     SourceKind::Delimited, ','},
    {"lookalike_letters", "/data/a.\xD1\x81sv", SourceKind::None},
    {"invalid_utf8_name", "/data/\xFF\xFE.tsv", SourceKind::Delimited, '\t'},
};

class SourceTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(SourceTypeTest, DecidesByEnding) {
  const TypeCase& c = GetParam();
  SourceType t = source_type(c.path);
  EXPECT_EQ(t.kind, c.kind);
  // The delimiter is compared only where the kind gives it a meaning.
  if (c.kind == SourceKind::Delimited) {
    EXPECT_EQ(t.delimiter, c.delimiter);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceTypeTest, testing::ValuesIn(kTypeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(UnicodeLower, LowerCasesFully) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"MARKDOWN", "markdown"},
      {"MAR\xE2\x84\xAA"
       "DOWN",
       "markdown"},                                              // KELVIN SIGN
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
      {"\xC4\xB0", "i\xCC\x87"},                                 // dotted capital I
      {"", ""},
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},  // bad bytes kept
  };
  for (auto [in, want] : kCases) EXPECT_EQ(unicode_lower(in), want) << in;
}

}  // namespace
}  // namespace ll::sources
