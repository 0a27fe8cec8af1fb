#include "sources/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace ll::sources::detail {
namespace {

// Every sequence, valid or not, at every offset in a long ASCII run, so that the
// 16- and 8-byte steps meet it at each position of their blocks.
TEST(Utf8, FindsTheFirstBadSequenceAtEveryOffset) {
  struct Seq {
    std::string_view bytes;
    bool valid;
  };
  const Seq kSeqs[] = {
      {"\xC3\xA9", true},          {"\xE2\x82\xAC", true},     {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},  {"\xC0\xAF", false},        {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},     {"\xED\xA0\x80", false},    {"\xF0\x8F\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false}, {"\x80", false},
      {"\xC3(", false},            {"\xE2\x82(", false},        {"\xFF", false},
  };
  for (const Seq& seq : kSeqs) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string s = std::string(at, 'a') + std::string(seq.bytes) + std::string(37, 'b');
      EXPECT_EQ(utf8_valid_up_to(s), seq.valid ? s.size() : at) << "offset " << at;
      // Cut at the end: a sequence missing its last byte is invalid from its first.
      std::string cut = std::string(at, 'a') + std::string(seq.bytes.substr(0, seq.bytes.size() - 1));
      if (seq.valid) {
        EXPECT_EQ(utf8_valid_up_to(cut), at) << "cut at offset " << at;
      }
    }
  }
  EXPECT_EQ(utf8_valid_up_to(""), 0u);
}

}  // namespace
}  // namespace ll::sources::detail
