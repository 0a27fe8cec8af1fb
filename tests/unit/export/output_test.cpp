/*
 * Checks how an export reaches its destination: bytes go to a staged path through a buffered
 * output, and only a commit puts them in place of the earlier file. The helper `write_staged` runs
 * the order the tests rely on, which is prepare, create, write, close, commit, and returns the
 * first error. The tests then look at the folder from outside: content, names, permissions and
 * links. Each test works in its own temporary folder, apart from the one that also writes to a
 * device.
 */
#include "export/output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "helpers.hpp"

namespace ll::exports {
namespace {

using testing::folder_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Writes `bytes` through a staged output for `destination`; commits when asked.
Status write_staged(const fs::path& destination, std::string_view bytes, bool commit = true) {
  // The destination is checked here as well as at the open below; a refusal from either comes back
  // as plain error text.
  auto staged = StagedOutput::prepare(destination);
  if (!staged) return fail(std::move(staged.error()));
  auto out = BufferedOutput::create(staged->path());
  if (!out) return fail(std::move(out.error()));
  if (auto st = out->write(bytes); !st) return st;
  // Closing comes before the commit, so an error while the last bytes are written returns early
  // and the destination keeps its earlier content.
  if (auto st = out->close(); !st) return st;
  // Without a commit `staged` simply goes out of scope, which is the abandoned export the first
  // test looks at.
  return commit ? staged->commit() : Status{};
}

TEST(StagedOutput, ReplacesOnlyOnCommitAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path dest = dir.path() / "out.csv";
  write_file(dest, "earlier");
  ASSERT_TRUE(write_staged(dest, "abandoned", false));
  EXPECT_EQ(read_file(dest), "earlier");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"out.csv"});

  ASSERT_TRUE(write_staged(dest, "new"));
  EXPECT_EQ(read_file(dest), "new");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"out.csv"});
}

TEST(StagedOutput, NothingWrittenLeavesTheDestinationAlone) {
  TempDir dir;
  // The order matters because both rounds share one folder: the round without a file must run
  // first, or it would find the file of the other.
  for (const bool existing : {false, true}) {
    const fs::path dest = dir.path() / "out.dbf";
    if (existing) write_file(dest, "earlier");
    auto staged = StagedOutput::prepare(dest);
    ASSERT_TRUE(staged) << staged.error();
    ASSERT_TRUE(staged->commit());
    EXPECT_EQ(fs::exists(dest), existing);
    if (existing) {
      EXPECT_EQ(read_file(dest), "earlier");
    }
  }
}

TEST(StagedOutput, KeepsTheEarlierFilesPermissionsAndLinks) {
  TempDir dir;
  const fs::path target = dir.path() / "real.csv";
  const fs::path link = dir.path() / "link.csv";
  write_file(target, "earlier");
  // Mode 0640 is neither 0600 nor 0644, the modes a new file commonly gets, so a replacement that
  // did not copy the mode would show.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(target, link);

  // Writing goes through the link: the link must stay a link and its target must get the new
  // bytes.
  ASSERT_TRUE(write_staged(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"link.csv", "real.csv"}));
}

TEST(StagedOutput, LongestFileNameStillFits) {
  TempDir dir;
  // 251 letters and the four of ".csv" make 255 bytes, the usual limit for one name, so a
  // temporary name made by adding to this one would not fit.
  const fs::path dest = dir.path() / (std::string(251, 'n') + ".csv");
  ASSERT_TRUE(write_staged(dest, "x"));
  EXPECT_EQ(read_file(dest), "x");
}

TEST(StagedOutput, NoRegularFileIsWrittenInPlace) {
  TempDir dir;
  // A folder: refused by the open, as before, with nothing created beside it.
  const Status st = write_staged(dir.path(), "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Is a directory");
  if (fs::exists("/dev/null")) {
    // Replacing the device by a renamed file would turn it into a regular file, so its type is
    // checked after the write.
    ASSERT_TRUE(write_staged("/dev/null", "x"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
}

TEST(StagedOutput, ReadOnlyEarlierFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir dir;
  const fs::path dest = dir.path() / "out.csv";
  write_file(dest, "earlier");
  // A rename needs write permission on the folder only, so the file's own read-only mode has to be
  // honoured separately.
  fs::permissions(dest, fs::perms::owner_read);
  const Status st = write_staged(dest, "new");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Permission denied");
  EXPECT_EQ(read_file(dest), "earlier");
}

}  // namespace
}  // namespace ll::exports
