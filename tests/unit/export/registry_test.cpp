/*
 * Checks how a format identifier becomes a Format value and how that value leads to its table row.
 * The text goes through lower_format_identifier and then format_from_identifier, and writer_entry
 * gives the row that holds the batch and the sheets writer.
 */
#include <gtest/gtest.h>

#include "export/writer.hpp"

namespace ll::exports {
namespace {

struct IdCase {
  std::string_view sent;
  Format want;
};

// Lower-casing is Unicode aware: the Kelvin sign becomes a plain k, and the last capital sigma of
// a word becomes the final form. Nothing is trimmed, so a space before or after csv gives None.
TEST(FormatRegistry, IdentifiersAreLowerCasedAndMatchedExactly) {
  const IdCase cases[] = {
      {"csv", Format::Csv},
      {"CSV", Format::Csv},
      {"Csv", Format::Csv},
      {"TSV", Format::Tsv},
      {"txt", Format::Txt},
      {"JSON", Format::Json},
      {"XLS", Format::Xlsx},
      {"xlsx", Format::Xlsx},
      {"MarkDown", Format::Markdown},
      {"md", Format::Markdown},
      {"MAR\xE2\x84\xAA"
       "DOWN",
       Format::Markdown},  // Kelvin sign
      {"vcf", Format::VCard},
      {"VCard", Format::VCard},
      {"Feather", Format::Arrow},
      {"arrow", Format::Arrow},
      {"PARQUET", Format::Parquet},
      {"Pdf", Format::Pdf},
      {"yaml", Format::None},
      {"pdf2", Format::None},
      {"csv ", Format::None},
      {" csv", Format::None},
      {"sqlite", Format::None},
      {"", Format::None},
  };
  for (const IdCase& c : cases) {
    EXPECT_EQ(format_from_identifier(lower_format_identifier(c.sent)), c.want) << c.sent;
  }
  // The fallback text carries the fully lower-cased identifier.
  EXPECT_EQ(lower_format_identifier("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");
}

TEST(FormatRegistry, EveryFormatHasItsRowAndBothWriters) {
  // Stepping by number needs the enumerators to be consecutive, with Csv first and None last.
  for (auto f = Format::Csv; f != Format::None; f = static_cast<Format>(static_cast<int>(f) + 1)) {
    const WriterEntry& e = writer_entry(f);
    EXPECT_EQ(e.format, f);
    EXPECT_NE(e.batch, nullptr) << static_cast<int>(f);
    EXPECT_NE(e.sheets, nullptr) << static_cast<int>(f);
  }
}

#ifndef NDEBUG
// The sanitizer build keeps assertions: a broken invariant stops there instead of reading past
// the table.
TEST(FormatRegistryDeathTest, AssertionsAreOn) {
  // The pattern is matched against the child's error output, so it follows the wording of the
  // assertion.
  EXPECT_DEATH((void)writer_entry(Format::None), "format != Format::None");
}
#endif

}  // namespace
}  // namespace ll::exports
