/*
 * Pins down how DelimitedReader splits bytes into records and which error text it gives.
 * read_all() drains a reader into owned rows plus the first error, and the tests compare that with
 * fixed tables, with the same input cut short or shifted across the buffer boundary, and with
 * read_by_model(), a simple second implementation fed random files. A change to the parsing rules
 * has to be made in the reader, the table and the model together, or they disagree.
 */
#include "sources/delimited.hpp"

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cells/text.hpp"

namespace ll::sources {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Rows delivered before an error are kept beside it, so a test can check both how far reading got
// and why it stopped.
struct ReadResult {
  Rows rows;
  std::string error;  // the first error; reading stops there
};

// Calls next() until it reports an error or the end. One record object serves all reads, which is
// why its fields are copied into strings before the next call refills it.
ReadResult read_all(DelimitedReader reader) {
  ReadResult out;
  DelimitedRecord record;
  for (;;) {
    auto got = reader.next(record);
    // The error has to be ruled out before the result is dereferenced: a failed result holds no
    // flag. A false flag means the end of the input.
    if (!got) {
      out.error = got.error();
      return out;
    }
    if (!*got) return out;
    std::vector<std::string> row;
    for (std::size_t k = 0; k < record.size(); ++k) row.emplace_back(record[k]);
    out.rows.push_back(std::move(row));
  }
}

ReadResult read_bytes(std::string bytes, char delimiter = ',') {
  return read_all(
      DelimitedReader::from_bytes(std::move(bytes), DelimitedOptions{.delimiter = delimiter}));
}

// The input is a view made from a literal, so it ends at the first NUL byte. The delimiter comes
// last with a default, so that comma cases can leave it out.
struct ReadCase {
  std::string_view name;
  std::string_view input;
  Rows rows;               // rows delivered before the end or the error
  std::string_view error;  // exact text, or empty
  char delimiter = ',';
};

// In the error texts, records count from 1 and skip blank lines, while lines count every break,
// also blank lines and breaks inside quotes, with CRLF as one. The byte is the offset of the
// record's first byte in the input, BOM included: after a BOM and "a,b\n" the second record starts
// at 3 + 4 = 7. The byte index at the end of a UTF-8 error counts within the field instead, so
// "caf\xC3" gives 3.
const ReadCase kReadCases[] = {
    {"plain", "a,b,c\n", {{"a", "b", "c"}}, ""},
    {"no_final_break", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, ""},
    {"crlf", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, ""},
    {"cr_only", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}, ""},
    {"mixed_breaks", "a\r\n\nb\rc\n\r", {{"a"}, {"b"}, {"c"}}, ""},
    {"empty_lines_skipped", "\n\na,b\n\n\r\n\rc,d\n\n", {{"a", "b"}, {"c", "d"}}, ""},
    {"empty_input", "", {}, ""},
    {"only_breaks", "\r\n\n\r", {}, ""},
    {"one_byte", "x", {{"x"}}, ""},
    {"bom_skipped",
     "\xEF\xBB\xBF"
     "a,b\n",
     {{"a", "b"}},
     ""},
    {"bom_alone", "\xEF\xBB\xBF", {}, ""},
    {"bom_later_is_data",
     "a\n\xEF\xBB\xBF"
     "b\n",
     {{"a"},
      {"\xEF\xBB\xBF"
       "b"}},
     ""},
    {"quoted_delimiter", "\"a,b\",c\n", {{"a,b", "c"}}, ""},
    {"quoted_breaks", "\"a\nb\r\nc\",d\n", {{"a\nb\r\nc", "d"}}, ""},
    {"doubled_quote", "\"a\"\"b\",\"\"\"\"\n", {{"a\"b", "\""}}, ""},
    {"quote_inside_unquoted", "a\"b,c\"\n", {{"a\"b", "c\""}}, ""},
    {"text_after_closing_quote", "\"ab\"cd,e\n", {{"abcd", "e"}}, ""},
    {"unclosed_quote_at_end", "\"a,b\nc", {{"a,b\nc"}}, ""},
    {"empty_quoted_field", "\"\"\n", {{""}}, ""},
    {"empty_fields", ",,\n", {{"", "", ""}}, ""},
    {"trailing_delimiter", "a,\nb,\n", {{"a", ""}, {"b", ""}}, ""},
    {"blanks_kept", " a , b \n", {{" a ", " b "}}, ""},
    {"blank_line_is_a_record", " \n", {{" "}}, ""},
    {"tab_delimiter", "a\tb,c\n\"x\ty\"\tz\n", {{"a", "b,c"}, {"x\ty", "z"}}, "", '\t'},
    {"utf8_kept",
     "caf\xC3\xA9,\xE2\x82\xAC,\xF0\x9F\x98\x80\n",
     {{"caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}},
     ""},
    {"ragged_third_record",
     "a,b\nc,d\ne,f,g\n",
     {{"a", "b"}, {"c", "d"}},
     "CSV error: record 3 (line: 3, byte: 8): found record with 3 fields, but the previous record "
     "has 2 fields"},
    {"ragged_after_blank_crlf_lines",
     "a,b\r\n\r\nc\r\n",
     {{"a", "b"}},
     "CSV error: record 2 (line: 3, byte: 7): found record with 1 fields, but the previous record "
     "has 2 fields"},
    {"ragged_lines_inside_quotes",
     "\"a\nb\",c\nd\n",
     {{"a\nb", "c"}},
     "CSV error: record 2 (line: 3, byte: 8): found record with 1 fields, but the previous record "
     "has 2 fields"},
    {"ragged_after_leading_break",
     "\na\nb,c\n",
     {{"a"}},
     "CSV error: record 2 (line: 3, byte: 3): found record with 2 fields, but the previous record "
     "has 1 fields"},
    {"ragged_after_bom",
     "\xEF\xBB\xBF"
     "a,b\nc\n",
     {{"a", "b"}},
     "CSV error: record 2 (line: 2, byte: 7): found record with 1 fields, but the previous record "
     "has 2 fields"},
    {"invalid_utf8_cut_sequence",
     "ok,caf\xC3\n",
     {},
     "CSV parse error: record 1 (line 1, field: 2, byte: 0): invalid utf-8: invalid UTF-8 in field "
     "2 near byte index 3"},
    {"invalid_utf8_later_record",
     "a,b\nx,\xFFy\n",
     {{"a", "b"}},
     "CSV parse error: record 2 (line 2, field: 2, byte: 4): invalid utf-8: invalid UTF-8 in field "
     "2 near byte index 0"},
    {"invalid_utf8_overlong",
     "\xC0\xAF\n",
     {},
     "CSV parse error: record 1 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in field "
     "1 near byte index 0"},
    {"invalid_utf8_surrogate",
     "ab\xED\xA0\x80\n",
     {},
     "CSV parse error: record 1 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in field "
     "1 near byte index 2"},
    {"invalid_utf8_above_max",
     "\xF4\x90\x80\x80\n",
     {},
     "CSV parse error: record 1 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in field "
     "1 near byte index 0"},
    {"invalid_utf8_split_by_delimiter",
     "\xC3,\xA9\n",
     {},
     "CSV parse error: record 1 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in field "
     "1 near byte index 0"},
    {"invalid_utf8_half_bom",
     "\xEF\xBB"
     "a\n",
     {},
     "CSV parse error: record 1 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in field "
     "1 near byte index 0"},
    {"field_count_checked_before_utf8",
     "a,b\n\xFF\n",
     {{"a", "b"}},
     "CSV error: record 2 (line: 2, byte: 4): found record with 1 fields, but the previous record "
     "has 2 fields"},
};

class DelimitedReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(DelimitedReadTest, Reads) {
  const ReadCase& c = GetParam();
  ReadResult got = read_bytes(std::string(c.input), c.delimiter);
  EXPECT_EQ(got.rows, c.rows);
  EXPECT_EQ(got.error, c.error);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Delimited, DelimitedReadTest, testing::ValuesIn(kReadCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One sample with every construct, placed so that each of its bytes in turn falls on the
// 8 KiB buffer boundary.
TEST(DelimitedReader, SameRecordsAtEveryBufferBoundary) {
  // These 28 bytes hold a quoted delimiter, doubled quotes, a CRLF inside quotes, a two-byte
  // character, a blank line, text after a closing quote and an empty last field.
  const std::string sample = "\"q,\"\"x\"\"\r\ny\",b\xC3\xA9\r\n\r\n\"ab\"cd,\n";
  const Rows sample_rows = {{"q,\"x\"\r\ny", "b\xC3\xA9"}, {"abcd", ""}};
  // The sample starts at pad + 3, after the padding and ",z\n". The smallest pad, 8192 - 28 - 4 =
  // 8160, ends the whole input at byte 8191, just short of the boundary; the largest, 8194, puts
  // the boundary inside the padding. Each step between moves it by one byte.
  for (std::size_t pad = 8192 - sample.size() - 4; pad <= 8192 + 2; ++pad) {
    std::string input = std::string(pad, 'p') + ",z\n" + sample;
    ReadResult got = read_bytes(input);
    ASSERT_EQ(got.error, "") << pad;
    ASSERT_EQ(got.rows.size(), 3u) << pad;
    EXPECT_EQ(got.rows[0], (std::vector<std::string>{std::string(pad, 'p'), "z"})) << pad;
    EXPECT_EQ(got.rows[1], sample_rows[0]) << pad;
    EXPECT_EQ(got.rows[2], sample_rows[1]) << pad;
  }
}

// Cut anywhere, the input still reads without harm: the rows delivered are the full
// input's rows, the last of them possibly shortened, or one of the two record errors.
TEST(DelimitedReader, EveryCutReadsAsAPrefix) {
  // Row 1 ends in a doubled quote followed by the closing one, so some cuts fall between quotes
  // that belong together. Others split a multi-byte character, which gives a parse error.
  const std::string full =
      "id,name,note\r\n1,\"Smith, J\",\"said \"\"hi\"\"\"\n\n2,Z\xC3\xBC"
      "rich,\"multi\nline\"\r3,\xE2\x82\xAC,x\n";
  const ReadResult whole = read_bytes(full);
  ASSERT_EQ(whole.error, "");
  ASSERT_EQ(whole.rows.size(), 4u);
  // The upper bound is inclusive, so the last round reads the uncut input.
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    ReadResult got = read_bytes(full.substr(0, cut));
    ASSERT_LE(got.rows.size(), whole.rows.size()) << cut;
    if (!got.error.empty()) {
      EXPECT_TRUE(got.error.starts_with("CSV error: record ") ||
                  got.error.starts_with("CSV parse error: record "))
          << cut << ": " << got.error;
    }
    for (std::size_t r = 0; r < got.rows.size(); ++r) {
      const auto& row = got.rows[r];
      const auto& want = whole.rows[r];
      // Only the last delivered row can have been touched by the cut; all rows before it must
      // match exactly.
      if (r + 1 < got.rows.size()) {
        ASSERT_EQ(row, want) << cut;
        continue;
      }
      // A shorter last record fails the count, unless it is the first.
      if (r > 0) {
        ASSERT_EQ(row.size(), want.size()) << cut;
      }
      // This bound matters for the first record, which sets the width itself: "id,na" is accepted
      // as a row of two fields where the full input has three.
      ASSERT_LE(row.size(), want.size()) << cut;
      for (std::size_t k = 0; k < row.size(); ++k) {
        // A cut can only take text from the end of a field. Even a doubled quote cut in half fits:
        // its first half then reads as the closing quote and adds nothing.
        EXPECT_TRUE(want[k].starts_with(row[k])) << cut << " field " << k;
      }
    }
  }
}

// A byte-at-a-time model of the same rules, without buffers, fast paths or limits.
ReadResult read_by_model(std::string_view in) {
  ReadResult out;
  // Only a BOM at the very start is skipped. The index still counts its three bytes, so reported
  // offsets are those of the whole input.
  std::size_t i = in.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::uint64_t line = 1, records = 0;
  std::size_t width = 0;
  while (i < in.size()) {
    char c = in[i];
    if (c == '\r' || c == '\n') {
      // The LF of a CRLF adds no line, because its CR has already been counted.
      if (!(c == '\n' && i > 0 && in[i - 1] == '\r')) ++line;
      ++i;
      continue;
    }
    // Position and line are saved here because errors report where the record starts, while i and
    // line move on through quoted breaks.
    const std::size_t start = i;
    const std::uint64_t start_line = line;
    std::vector<std::string> fields(1);
    // Start is an empty field where a quote may open, Plain takes quotes literally, Quoted keeps
    // delimiters and breaks as text, and AfterQuote has seen a quote that either closes the field
    // or is the first of a pair. For "a""b" the second inner quote arrives in AfterQuote, adds one
    // quote character and returns to Quoted, which gives a"b.
    enum { Start, Plain, Quoted, AfterQuote } mode = Start;
    for (; i < in.size(); ++i) {
      c = in[i];
      const bool brk = c == '\r' || c == '\n';
      if (mode == Quoted) {
        if (c == '"') {
          mode = AfterQuote;
        } else {
          // Looking back one byte is within bounds, since an opening quote must come before any
          // quoted byte.
          if (brk && !(c == '\n' && in[i - 1] == '\r')) ++line;
          fields.back() += c;
        }
        continue;
      }
      if (c == ',') {
        fields.emplace_back();
        mode = Start;
      } else if (brk) {
        // The break is left unread, so that the outer loop consumes it and counts its line in one
        // place.
        break;
      } else if (c == '"' && mode == Start) {
        mode = Quoted;
      } else if (c == '"' && mode == AfterQuote) {
        fields.back() += '"';
        mode = Quoted;
      } else {
        // Text after a closing quote joins the field and makes it Plain, so any later quote is
        // literal: "ab"cd reads as abcd.
        fields.back() += c;
        mode = Plain;
      }
    }
    // A record also ends here when the input runs out inside quotes; the text so far is kept as
    // its last field.
    ++records;
    if (records == 1) width = fields.size();
    // The width is checked before the text, so a record with both faults reports its field count.
    // The first record sets the width for all others.
    if (fields.size() != width) {
      out.error = fmt::format(
          "CSV error: record {} (line: {}, byte: {}): found record with {} fields, but the "
          "previous "
          "record has {} fields",
          records, start_line, start, fields.size(), width);
      return out;
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
      std::size_t valid = cells::utf8_valid_up_to(fields[k]);
      if (valid == fields[k].size()) continue;
      out.error = fmt::format(
          "CSV parse error: record {} (line {}, field: {}, byte: {}): invalid utf-8: invalid UTF-8 "
          "in field {} near "
          "byte index {}",
          records, start_line, k + 1, start, k + 1, valid);
      return out;
    }
    out.rows.push_back(std::move(fields));
  }
  return out;
}

// Random files of a few buffers each, built from the pieces that matter (quotes, doubled
// quotes, text after a closing quote, every line break, blank lines, multi-byte text, now
// and then a bad byte or a record of another width), read by the reader and by the model.
TEST(DelimitedReader, AgreesWithAByteAtATimeModel) {
  // The fixed seed and the plain remainder make every run build the same files. The standard fixes
  // the output of mt19937 but not that of its distributions.
  std::mt19937 rng(12345);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* kText[] = {
      "a", "bc", "Z\xC3\xBCrich", "\xE2\x82\xAC", "12", "-3.5", " x ", "\xF0\x9F\x98\x80", ""};
  const char* kBreaks[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n", "\r\r"};
  for (int round = 0; round < 1000; ++round) {
    std::string in = pick(10) == 0 ? "\xEF\xBB\xBF" : "";
    const int width = 1 + pick(4);
    // Up to 29999 bytes, so many files span several 8 KiB buffers.
    const std::size_t target = static_cast<std::size_t>(pick(30000));
    while (in.size() < target) {
      // About one record in 200 gets an extra field, to reach the width error at varying depths.
      int fields = pick(200) == 0 ? width + 1 : width;
      for (int f = 0; f < fields; ++f) {
        if (f) in += ',';
        int run = pick(6);
        for (int k = 0; k < run; ++k) in += kText[pick(9)];
        switch (pick(8)) {
          // After other text in the field these quotes are literal, so the comma and the break
          // inside this piece split the record. In an empty field they are quoted text. The model
          // decides which result is expected.
          case 0:
            in += "\"q,\r\n\"\"x\"\"\"";
            break;
          case 1:
            in += "\"ab\"cd";
            break;
          case 2:
            in += "\"\"";
            break;
          case 3:
            in += std::string(static_cast<std::size_t>(pick(40)), 'p');
            break;
          default:
            break;
        }
        if (pick(3000) == 0) in += '\xFF';
      }
      in += kBreaks[pick(6)];
    }
    // A quarter of the files are cut at a random point, perhaps inside quotes or a character. The
    // + 1 allows the full length and keeps pick() from dividing by zero on an empty file.
    if (pick(4) == 0) in.resize(static_cast<std::size_t>(pick(static_cast<int>(in.size()) + 1)));
    ReadResult want = read_by_model(in);
    ReadResult got = read_bytes(in);
    ASSERT_EQ(got.error, want.error) << "round " << round;
    ASSERT_EQ(got.rows, want.rows) << "round " << round;
  }
}

// The second record has shorter fields than the first, so text left over from the earlier read
// would show in the comparison.
TEST(DelimitedReader, ReusesTheRecordBetweenReads) {
  auto reader = DelimitedReader::from_bytes("a long first field,b\nc,d\n");
  DelimitedRecord record;
  ASSERT_TRUE(reader.next(record).value());
  ASSERT_TRUE(reader.next(record).value());
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0], "c");
  EXPECT_EQ(record[1], "d");
  EXPECT_FALSE(reader.next(record).value());
  EXPECT_FALSE(reader.next(record).value());  // stays at the end
}

TEST(DelimitedReader, RefusesRecordsTooLargeToHold) {
  // This many delimiters make one field more than the limit. The record also differs in width from
  // the first, so the expected text shows that the limit is reported before the width.
  std::string wide(DelimitedReader::kMaxFields, ',');
  ReadResult got = read_bytes("a\n" + wide + "\n");
  EXPECT_EQ(got.error,
            "CSV error: record 2 (line: 2, byte: 2): record has more than 1048576 fields");

  // The quote is never closed, so everything after it belongs to one record that outgrows the
  // limit. The row before it is still delivered.
  std::string unclosed = "a\n\"" + std::string(DelimitedReader::kMaxRecordBytes + 10, 'x');
  got = read_bytes(std::move(unclosed));
  EXPECT_EQ(got.rows, (Rows{{"a"}}));
  EXPECT_EQ(got.error, "CSV error: record 2 (line: 2, byte: 2): record is longer than 128 MiB");
}

// The two failures come at different steps: a missing file fails in open(), a directory only at
// the first next().
TEST(DelimitedReader, OpenFailsWithTheSystemText) {
  auto missing = DelimitedReader::open(std::filesystem::path(LL_BINARY_DIR) / "no-such-file.csv");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto dir = DelimitedReader::open(LL_BINARY_DIR);
  ASSERT_TRUE(dir);  // a directory opens, and then cannot be read
  DelimitedRecord record;
  auto got = dir->next(record);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Is a directory");
}

}  // namespace
}  // namespace ll::sources
