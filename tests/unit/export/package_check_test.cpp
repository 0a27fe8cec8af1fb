/*
 * Checks that a finished xlsx package is read back and refused with an exact message when a part
 * is cut short, altered or unreadable. Each case lists the parts to store; `write_zip` builds a
 * real archive from them, an optional `damage` step edits the archive's bytes on disk, and
 * `check_package` then judges the file. Cases that cut the XML text yield a valid zip with a bad
 * part, while cases with `damage` break the zip itself.
 */
#include "export/writers/xlsx/package_check.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "helpers.hpp"

namespace ll::exports {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

using Parts = std::vector<std::pair<std::string, std::string>>;

// Stored, not deflated, so that a test can find and change a part's bytes in the file.
void write_zip(const std::string& path, const Parts& parts) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, bytes] : parts) {
    // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
    // zip_close, so `parts` must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
  }
  // The archive is written to disk here; before this call there is no file to damage or check.
  ASSERT_EQ(zip_close(zip), 0);
}

// Declaration and sheet are defined ahead of the case table, which is built from both.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string kSheet =
    kDecl +
    "<worksheet xmlns=\"x\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
    "</sheetData></worksheet>";

// One package and its expected outcome; the name also becomes the test's name.
struct PackageCase {
  std::string_view name;
  Parts parts;
  std::function<void(std::string& file)> damage;  // applied to the written package, when set
  std::string_view error;                         // empty: the package passes
};

const std::vector<PackageCase>& cases() {
  // The image part gives its length, 6, because it holds a NUL, and it ends in an open "<" that an
  // XML parser would reject. The checksum case changes the 1 in "<v>1</v>", three bytes past the
  // match, to 2: the size stays the same but the stored CRC no longer fits. Halving the file
  // removes the zip directory, which stands at its end, so the archive cannot be opened at all.
  static const std::vector<PackageCase> c = {
      {"complete",
       {{"[Content_Types].xml", kDecl + "<!-- parts -->\n<Types><Default/></Types>"},
        {"xl/worksheets/sheet1.xml", kSheet}},
       {},
       ""},
      {"trailing_line_break", {{"xl/worksheets/sheet1.xml", kSheet + "\r\n"}}, {}, ""},
      {"binary_part_is_not_parsed",
       {{"xl/media/image1.png", std::string("\x89PNG\0<", 6)}},
       {},
       ""},
      {"cut_inside_a_row",
       {{"xl/worksheets/sheet1.xml", kSheet.substr(0, kSheet.find("<v>"))}},
       {},
       "xl/worksheets/sheet1.xml is incomplete"},
      {"cut_after_an_inner_end_tag",
       {{"xl/worksheets/sheet1.xml", kSheet.substr(0, kSheet.find("</worksheet>"))}},
       {},
       "xl/worksheets/sheet1.xml is incomplete"},
      {"cut_rels_part",
       {{"_rels/.rels", kDecl + "<Relationships><Relationship Id=\"r\"/>"}},
       {},
       "_rels/.rels is incomplete"},
      {"empty_xml_part", {{"xl/sharedStrings.xml", ""}}, {}, "xl/sharedStrings.xml is incomplete"},
      {"bytes_changed_after_the_checksum",
       {{"xl/worksheets/sheet1.xml", kSheet}},
       [](std::string& file) { file[file.find("<v>1</v>") + 3] = '2'; },
       "xl/worksheets/sheet1.xml does not read back: CRC error"},
      {"directory_cut_off",
       {{"xl/worksheets/sheet1.xml", kSheet}},
       [](std::string& file) { file.resize(file.size() / 2); },
       "the package does not read back: Not a zip archive"},
  };
  return c;
}

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// case.
void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class PackageCheck : public ::testing::TestWithParam<PackageCase> {};

TEST_P(PackageCheck, ReadsThePackageBack) {
  const PackageCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("p.zip");
  write_zip(path, c.parts);
  // An empty std::function tests false, so undamaged packages are checked just as libzip wrote
  // them.
  if (c.damage) {
    std::string file = read_file(path);
    c.damage(file);
    write_file(path, file);
  }
  const Status st = check_package(path);
  if (c.error.empty()) {
    EXPECT_TRUE(st) << st.error();
  } else {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), c.error);
  }
}

// GoogleTest allows only letters, digits and underscores in these names, so a new case must keep
// to them.
INSTANTIATE_TEST_SUITE_P(Packages, PackageCheck, ::testing::ValuesIn(cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ll::exports
