/*
 * Builds one-column text tables and checks how they become Arrow files. One test covers the size
 * check, which refuses a column with too much text. The other walks a written file by the lengths
 * stored in it, from the opening magic through schema and record batch to the body, so one wrong
 * length upsets the later checks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "export/writers/columnar/arrow_ipc.hpp"
#include "export/writers/columnar/columnar_table.hpp"

namespace ll::exports::arrow_ipc {
namespace {

using columnar::TableBuilder;

columnar::Table text_table(std::initializer_list<const char*> texts) {
  TableBuilder builder;
  // Each text becomes a row with a single cell, so the table has one column, col0.
  for (const char* t : texts) builder.append_row(cells::JsonRow{cells::JsonCell{std::string(t)}});
  auto table = builder.finish();
  EXPECT_TRUE(table);
  return std::move(*table);
}

TEST(ArrowIpc, RefusesTextPastTheOffsetLimit) {
  // 11 bytes of text against a limit lowered to 10; the real limit is 2^31 - 1.
  const columnar::Table table = text_table({"hello", "world", "!"});
  // The limit is inclusive: 11 bytes pass at 11 and fail at 10.
  EXPECT_TRUE(check_arrow_limits(table, 11));
  auto refused = check_arrow_limits(table, 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Cannot write an Arrow file: the text of col0 takes 11 bytes, more than the 10 bytes "
            "that one column can hold");
  EXPECT_EQ(kMaxTextBytes, 2147483647u);
}

std::int32_t i32_at(const std::string& s, std::size_t pos) {
  std::int32_t v;
  std::memcpy(&v, s.data() + pos, 4);
  return v;
}

TEST(ArrowIpc, FramesMessagesOnSixtyFourByteBoundaries) {
  const columnar::Table table = text_table({"a", "", "Zoë"});
  columnar::StringSink sink;
  ASSERT_TRUE(write_arrow_ipc(table, sink));
  const std::string& f = sink.data;
  ASSERT_GT(f.size(), 16u);
  EXPECT_EQ(f.substr(0, 8), std::string("ARROW1\0\0", 8));
  EXPECT_EQ(f.substr(f.size() - 6), "ARROW1");

  // Schema message: continuation marker, then a length that ends it on a 64-byte boundary.
  EXPECT_EQ(i32_at(f, 8), -1);
  const std::int32_t schema_len = i32_at(f, 12);
  const std::size_t batch = 16 + static_cast<std::size_t>(schema_len);
  EXPECT_EQ(batch % 64, 0u);
  EXPECT_EQ(i32_at(f, batch), -1);
  // The batch's marker and length take 8 bytes; its metadata follows them, up to the body.
  const std::size_t body = batch + 8 + static_cast<std::size_t>(i32_at(f, batch + 4));
  EXPECT_EQ(body % 64, 0u);
  // The offsets buffer (no validity buffer without nulls) opens the body: 0, 1, 1, 5.
  EXPECT_EQ(i32_at(f, body), 0);
  EXPECT_EQ(i32_at(f, body + 4), 1);
  EXPECT_EQ(i32_at(f, body + 8), 1);
  EXPECT_EQ(i32_at(f, body + 12), 5);
  // Four offsets fill 16 bytes, padded to 64 before the text begins.
  EXPECT_EQ(f.substr(body + 64, 5), "aZoë");

  // The footer length sits in the 4 bytes just before the closing 6-byte magic.
  const std::int32_t footer_len = i32_at(f, f.size() - 10);
  EXPECT_GT(footer_len, 0);
  EXPECT_LT(static_cast<std::size_t>(footer_len), f.size());
}

}  // namespace
}  // namespace ll::exports::arrow_ipc
