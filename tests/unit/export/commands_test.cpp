/*
 * Checks the commands that save PDF bytes and workbooks, and the buffered file output. Besides
 * successful writes, the tests pin down the refusals: their exact texts where these are fixed, and
 * that a refused name or an oversized sheet leaves no file. The two output tests cover data that
 * crosses the buffer and errors that surface only when it is flushed.
 */
#include <gtest/gtest.h>

#include "export/export.hpp"
#include "export/output.hpp"
#include "helpers.hpp"

namespace ll::exports {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(WritePdfBytes, CreatesFoldersAndReplacesFiles) {
  TempDir dir;
  const std::string path = dir.file("a/b/c/Doc.PDF");
  // No bytes still make an empty file, the missing parent folders are created, and .PDF passes in
  // upper case.
  ASSERT_TRUE(write_pdf_bytes(path, {}));
  EXPECT_EQ(read_file(path), "");
  ASSERT_TRUE(write_pdf_bytes(path, {'%', 'P', 'D', 'F', 0, 255}));
  // The explicit length of 6 keeps the bytes after the embedded zero in the comparison.
  EXPECT_EQ(read_file(path), std::string("%PDF\0\xFF", 6));
}

TEST(WritePdfBytes, Refusals) {
  TempDir dir;
  // Only the end of the name counts, and it needs the dot: doc.pdf.exe and plain pdf are both
  // refused.
  for (std::string name : {"doc.txt", "doc.pdf.exe", "pdf", "doc"}) {
    auto st = write_pdf_bytes(dir.file(name), {1});
    ASSERT_FALSE(st) << name;
    EXPECT_EQ(st.error(),
              "Refusing to save a PDF under a name that does not end in .pdf: " + dir.file(name));
    EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
  }
  write_file(dir.file("file"), "");
  // The parent is a regular file here, so the folder can't be made and the system's own text comes
  // back.
  auto st = write_pdf_bytes(dir.file("file") + "/x.pdf", {1});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Not a directory");
}

TEST(ExportExcel, LimitsAndMissingFolder) {
  TempDir dir;
  std::vector<std::vector<std::string>> wide(1);
  wide[0].resize(65537);
  wide[0][65536] = "x";  // would wrap onto column A in the library's 16-bit column type
  auto st = export_excel(wide, dir.file("wide.xlsx"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).");
  EXPECT_FALSE(std::filesystem::exists(dir.file("wide.xlsx")));

  std::vector<std::vector<std::string>> empty_cells(1, std::vector<std::string>(20000));
  EXPECT_TRUE(export_excel(empty_cells, dir.file("blank.xlsx")));  // empty texts write nothing

  auto missing = export_excel({{"a"}}, dir.file("no/such/folder/x.xlsx"));
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());

  auto too_long = export_excel({{std::string(32768, 'a')}}, dir.file("long.xlsx"));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "String exceeds Excel's limit of 32,767 characters.");
}

TEST(BufferedOutput, KeepsEverythingAcrossTheBuffer) {
  TempDir dir;
  auto out = BufferedOutput::create(dir.file("o"));
  ASSERT_TRUE(out);
  std::string want;
  // The first two pieces add up to exactly 8192 bytes, the next two cross a multiple of it, and
  // 20000 spans more than two. The last 3 bytes make close responsible for a short tail.
  for (std::size_t n : {1u, 8191u, 1u, 8192u, 20000u, 3u}) {
    const std::string piece(n, static_cast<char>('a' + n % 26));
    ASSERT_TRUE(out->write(piece));
    want += piece;
  }
  ASSERT_TRUE(out->close());
  EXPECT_EQ(read_file(dir.file("o")), want);
  EXPECT_FALSE(out->write("late"));
}

TEST(BufferedOutput, FailedFlushIsReported) {
  // On Linux, writes to this device fail as if the disk were full; systems without it skip the
  // test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  auto out = BufferedOutput::create("/dev/full");
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write("small"));  // still in the buffer
  auto st = out->flush();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "No space left on device");
  // The lost bytes are not forgotten: the close fails too.
  auto closed = out->close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "No space left on device");
}

}  // namespace
}  // namespace ll::exports
