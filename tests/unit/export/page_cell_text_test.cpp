/*
 * Runs each entry of a shared JSON table through `page_cell_text` and compares the result with the
 * text the table expects.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "export/preview_window.hpp"

namespace {

using ll::cells::JsonCell;

// The page reads these values as JSON; the same table checks the page's own cell text.
JsonCell cell_of(const nlohmann::json& value) {
  // nlohmann parses a non-negative integer as unsigned and a negative one as signed, so both kinds
  // need a branch to keep the full 64-bit range.
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float:
      return value.get<double>();
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    default:
      // Null ends here, and so would a list or an object.
      return JsonCell{};
  }
}

TEST(PageCellText, AgreesWithThePageOnTheSharedTable) {
  std::ifstream in(std::string(LL_SOURCE_DIR) + "/tests/data/cell_text_cases.json");
  ASSERT_TRUE(in) << "cell_text_cases.json not found";
  const auto cases = nlohmann::json::parse(in);
  // An empty table would let the loop pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    // `wire` is JSON text held in a string, so it is parsed a second time below.
    const std::string wire = c.at("wire").get<std::string>();
    EXPECT_EQ(ll::exports::page_cell_text(cell_of(nlohmann::json::parse(wire))),
              c.at("text").get<std::string>())
        << "wire " << wire;
  }
}

}  // namespace
