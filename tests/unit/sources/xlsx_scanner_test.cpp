// Our XML scanner against expat: the same events for the same part, across chunk
// boundaries, and a failure wherever expat fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/xlsx/package_builder.hpp"
#include "sources/xlsx/xml.hpp"
#include "sources/xlsx/zip_package.hpp"

namespace ll::sources::xlsx {
namespace {

using testing_xlsx::TempFile;

// Records every event; texts are joined, since either reader may split them anywhere.
class Recorder final : public XmlHandler {
 public:
  // The first character tells the kind of an event: < for a start, / for an end, T for text. No
  // entry is ever empty, which lets text() look at front().
  std::vector<std::string> events;
  Recorder() { collecting = true; }
  void start(std::string_view qname, std::span<const XmlAttr> attrs) override {
    std::string e = "<" + std::string(qname);
    // The brackets make empty values and blanks at the edges of a value visible in a failed
    // comparison.
    for (const XmlAttr& a : attrs)
      e += " " + std::string(a.name) + "=[" + std::string(a.value) + "]";
    events.push_back(e);
  }
  void end(std::string_view qname) override { events.push_back("/" + std::string(qname)); }
  void text(std::string_view piece) override {
    // Consecutive pieces are appended to one T event. A tag in between begins a new one, because
    // its event starts with < or /.
    if (events.empty() || events.back().front() != 'T') events.emplace_back("T");
    events.back() += piece;
  }
};

// The unsupported flag is set only by the scanner, when it declines a part; for expat it stays
// false.
struct Outcome {
  Status status;
  std::vector<std::string> events;
  bool unsupported = false;
};

// Writes the text as the part p.xml of a real package and streams it through the chosen reader, so
// both readers get their bytes in the same way. The result owns its strings and outlives the
// temporary file.
Outcome parse_with(const std::string& xml, bool scanner) {
  TempFile file;
  EXPECT_TRUE(testing_xlsx::write_package(file.path(), {{"p.xml", xml}}));
  auto zip = ZipPackage::open(file.path());
  EXPECT_TRUE(zip) << zip.error();
  Recorder r;
  Outcome out;
  out.status = scanner ? stream_part_scanner(*zip, "p.xml", r, out.unsupported)
                       : stream_part_expat(*zip, "p.xml", r);
  out.events = std::move(r.events);
  return out;
}

// A few MiB of sheet-like XML with everything the scanner has to get right at a chunk
// boundary: references, multi-byte UTF-8, CDATA, comments, both quote kinds, blanks.
std::string generated_part() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<x:worksheet xmlns:x=\"urn:a\"><x:sheetData>";
  // The fixed seed produces the same document on every run, so a failing event number can be
  // reproduced. The upper bits are used because the low bits of such a generator repeat quickly.
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  // The entry with carriage returns is there because XML turns both \r\n and a lone \r into \n,
  // which must also work when a chunk ends between the two characters.
  const char* texts[] = {"plain",
                         "a &amp; b &lt;c&gt;",
                         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                         "&#65;&#x10000;&#xe9;",
                         "line\r\nend\rx",
                         "  blanks  ",
                         "",
                         "&quot;&apos;"};
  for (int row = 1; row <= 20000; ++row) {
    xml += "<x:row r=\"" + std::to_string(row) + "\" spans='1:4'>";
    for (int col = 0; col < 4; ++col) {
      // Values 0 to 4 pick one of the special forms and 5 to 9 a plain number, so about half of
      // the cells are ordinary.
      const std::uint32_t k = next() % 10;
      xml +=
          "<x:c r=\"" + std::string(1, static_cast<char>('A' + col)) + std::to_string(row) + "\"";
      if (k == 0)
        xml += " t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\">" +
               std::string(texts[next() % 8]) + "</x:t></x:is></x:c>";
      else if (k == 1)
        xml += "><x:v><![CDATA[<raw> & \xC3\xA9]]></x:v></x:c>";
      else if (k == 2)
        xml += " s = '3' ><!-- a comment - with a dash --><x:v>" + std::to_string(next()) +
               "</x:v></x:c>";
      else if (k == 3)
        xml += " a=\"v&amp;w &#x41;\t tab\"/>";
      else if (k == 4)
        xml += "\n  t=\"s\"\n><x:v>" + std::string(texts[next() % 8]) + "</x:v >\n</x:c>";
      else
        xml += "><x:v>" + std::to_string(next()) + "." + std::to_string(next()) + "</x:v></x:c>";
    }
    xml += "</x:row>";
  }
  xml += "</x:sheetData><?pi data?></x:worksheet>";
  return xml;
}

TEST(XlsxScanner, SameEventsAsExpatAcrossChunks) {
  const std::string xml = generated_part();
  // Guards the purpose of the test: a part that fitted into a few chunks would hardly exercise the
  // boundaries.
  ASSERT_GT(xml.size(), 8 * kChunkBytes);
  const Outcome ours = parse_with(xml, true);
  const Outcome theirs = parse_with(xml, false);
  ASSERT_TRUE(ours.status) << ours.status.error();
  ASSERT_TRUE(theirs.status) << theirs.status.error();
  // The counts must match before the loop may index both lists. The loop then stops at the first
  // difference, where comparing the vectors would print them whole.
  ASSERT_EQ(ours.events.size(), theirs.events.size());
  for (std::size_t i = 0; i < ours.events.size(); ++i)
    ASSERT_EQ(ours.events[i], theirs.events[i]) << "event " << i;
}

struct BadCase {
  std::string_view name;
  std::string xml;
};
// Most entries break a single rule. In the UTF-8 ones, C3 needs a continuation byte between 80 and
// BF but gets 28, and C0 AF spells a slash in two bytes where one is required.
const BadCase kBadCases[] = {
    {"mismatched_tag", "<a><b></a></b>"},
    {"unclosed_element", "<a><b></b>"},
    {"unclosed_tag", "<a><b"},
    {"junk_after_root", "<a/><b/>"},
    {"undefined_entity", "<a>&nbsp;</a>"},
    {"entity_without_semicolon", "<a>&amp</a>"},
    {"char_ref_zero", "<a>&#0;</a>"},
    {"char_ref_surrogate", "<a>&#xD800;</a>"},
    {"lt_in_attribute", "<a b=\"<\"/>"},
    {"attribute_without_value", "<a b/>"},
    {"unquoted_attribute", "<a b=c/>"},
    {"invalid_utf8_text", "<a>\xC3\x28</a>"},
    {"overlong_utf8_text", "<a>\xC0\xAF</a>"},
    {"empty_part", ""},
    {"bang_junk", "<a><!junk></a>"},
    {"double_dash_in_comment", "<a><!-- x -- y --></a>"},
};
class ScannerBadTest : public testing::TestWithParam<BadCase> {};
TEST_P(ScannerBadTest, FailsWhereExpatFails) {
  const BadCase& c = GetParam();
  const Outcome theirs = parse_with(c.xml, false);
  // Expat is checked first, which validates the table itself: an entry that expat accepts does not
  // belong here.
  EXPECT_FALSE(theirs.status) << "expat accepted it";
  const Outcome ours = parse_with(c.xml, true);
  // Only the empty part may be declined by the scanner; every other entry has to be rejected by
  // the scanner itself.
  if (ours.unsupported) {
    EXPECT_TRUE(c.xml.empty());
    return;
  }
  ASSERT_FALSE(ours.status);
  // Only the start of the message is fixed. The byte offset and the reason after it are not
  // compared here.
  EXPECT_TRUE(ours.status.error().starts_with("Part p.xml is not well-formed XML (byte "))
      << ours.status.error();
}
INSTANTIATE_TEST_SUITE_P(Xlsx, ScannerBadTest, testing::ValuesIn(kBadCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(XlsxScanner, EveryCutOfAPartFailsLikeExpat) {
  const std::string xml =
      "<?xml version=\"1.0\"?><w a='1' b=\"x&amp;y\"><!-- c --><r><c t=\"s\"><v>1</v></c>"
      "<c><is><t>caf\xC3\xA9 &#x41;<![CDATA[<d>]]></t></is></c><e/></r></w>";
  // The loop includes the full length, so the last round parses the complete document. Earlier
  // cuts fall inside tags, references, the two-byte character and the CDATA markers.
  for (std::size_t cut = 0; cut <= xml.size(); ++cut) {
    const std::string part = xml.substr(0, cut);
    const Outcome ours = parse_with(part, true);
    const Outcome theirs = parse_with(part, false);
    if (ours.unsupported) continue;  // an empty part goes to expat
    EXPECT_EQ(ours.status.has_value(), theirs.status.has_value()) << "cut at " << cut;
    // After a failure the events are not compared, since the readers may have delivered a
    // different amount before they noticed it.
    if (ours.status && theirs.status) {
      EXPECT_EQ(ours.events, theirs.events);
    }
  }
}

TEST(XlsxScanner, RefusesDtdLikeExpat) {
  for (const std::string& xml :
       {std::string("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"),
        std::string("<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"x.dtd\"><a/>")}) {
    for (const bool scanner : {true, false}) {
      const Outcome r = parse_with(xml, scanner);
      ASSERT_FALSE(r.status);
      EXPECT_EQ(r.status.error(), "Part p.xml declares a DTD, which is not accepted");
      // The refusal must come before the root element is reported, so a handler never sees content
      // from such a part.
      EXPECT_TRUE(r.events.empty());
    }
  }
}

TEST(XlsxScanner, OtherEncodingsGoToExpat) {
  // A lone E9 is an accented e in ISO-8859-1 but an incomplete sequence in UTF-8, so ignoring the
  // declared encoding would not go unnoticed.
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>";
  std::string utf16 = "\xFF\xFE";  // little-endian byte-order mark
  // Each ASCII character becomes two bytes, the second one zero. The braces build a string of
  // exactly those two characters and keep the zero.
  for (const char c : std::string("<a>x</a>")) utf16 += std::string{c, '\0'};
  for (const std::string& xml : {latin1, utf16}) {
    const Outcome ours = parse_with(xml, true);
    EXPECT_TRUE(ours.unsupported);
    EXPECT_TRUE(ours.events.empty());
    TempFile file;
    ASSERT_TRUE(testing_xlsx::write_package(file.path(), {{"p.xml", xml}}));
    auto zip = ZipPackage::open(file.path());
    ASSERT_TRUE(zip) << zip.error();
    Recorder r;
    // In contrast to stream_part_scanner, stream_part has to succeed on these parts. The three
    // events are the start tag, the text and the end tag, with the text converted to UTF-8.
    ASSERT_TRUE(stream_part(*zip, "p.xml", r));
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_EQ(r.events[1], xml == latin1 ? "Tcaf\xC3\xA9" : "Tx");
  }
}

}  // namespace
}  // namespace ll::sources::xlsx
