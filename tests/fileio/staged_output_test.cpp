/*
 * Checks that output is written beside its target and takes the target's name only on commit. Each
 * test creates a StagedOutput in a fresh directory, writes "new" through output(), and then either
 * commits it or lets it go out of scope. The results are judged from outside, by the bytes under
 * the final name and the set of names left in the directory. Further tests cover a second writer,
 * a name of full length, and targets that are a link or a FIFO.
 */
#include "fileio/staged_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "fileio/failure.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

// A set, because directory iteration has no fixed order.
std::set<std::string> names_in(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

HostPath host_path(const fs::path& path) {
  return HostPath(path, host_system_calls());
}

// What a closed sequential output file of "new" holds.
const Bytes new_contents = [] {
  Bytes bytes = testing::to_bytes("new");
  // resize fills only the added bytes: 3 of text, then 125 of 0x1A.
  bytes.resize(128, 0x1A);
  return bytes;
}();

TEST(StagedOutput, TakesThePlaceOfTheEarlierFileOnlyWhenCommitted) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "with an earlier file" : "without an earlier file");
    TempDir dir;
    if (earlier) testing::write_file(dir / "IDX.TXT", "old");
    StagedOutput staged = StagedOutput::create(host_path(dir / "IDX.TXT"), "index file");
    staged.output().write_text("new");
    // Until the commit the name shows the earlier file, or an empty one.
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier ? testing::to_bytes("old") : Bytes{});
    EXPECT_EQ(staged.temporary_path().parent_path(), dir.path());
    // Two names even without an earlier file, since the target's name is already taken by an empty
    // one.
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"IDX.TXT", staged.temporary_path().filename().string()}));
    staged.commit();
    // The test never closes the output itself, so the padding to 128 bytes shows that commit()
    // finished the file.
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), new_contents);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"IDX.TXT"});
  }
}

TEST(StagedOutput, UncommittedOutputLeavesTheEarlierFileAsItWas) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "with an earlier file" : "without an earlier file");
    TempDir dir;
    if (earlier) testing::write_file(dir / "IDX.TXT", "old");
    {
      StagedOutput staged = StagedOutput::create(host_path(dir / "IDX.TXT"), "index file");
      staged.output().write_text("new");
      // Closing the output is not committing it: the end of this block must still discard what was
      // written.
      staged.output().close();
    }
    if (earlier) {
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"IDX.TXT"});
      EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), testing::to_bytes("old"));
    } else {
      // Here the empty file that held the name has to go as well, not just the temporary one.
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
    }
  }
}

TEST(StagedOutput, SecondWriterOfTheSameFileIsRefusedAndTouchesNothing) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "with an earlier file" : "without an earlier file");
    TempDir dir;
    if (earlier) testing::write_file(dir / "IDX.TXT", "old");
    StagedOutput first = StagedOutput::create(host_path(dir / "IDX.TXT"), "index file");
    first.output().write_text("new");
    // Stays empty if create() does not throw, so the ASSERT_TRUE below must come before the
    // failure is read.
    std::optional<Failure> refused;
    try {
      StagedOutput::create(host_path(dir / "IDX.TXT"), "index file");
    } catch (const Failure& failure) {
      refused = failure;
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), FailureKind::file_already_open);
    EXPECT_EQ(refused->context(),
              "locking index file " + (dir / "IDX.TXT").string() + ": another job holds it");
    // The second writer left neither a temporary file nor removed the lock file.
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"IDX.TXT", first.temporary_path().filename().string()}));
    // The refused attempt must not have disturbed the first writer, which can still commit.
    first.commit();
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), new_contents);
    // Once the first is done the name is free again.
    StagedOutput::create(host_path(dir / "IDX.TXT"), "index file").commit();
  }
}

// The temporary name is cut short where the name with its suffix would be
// longer than a directory takes.
TEST(StagedOutput, LongestNameGetsATemporaryNameThatFits) {
  TempDir dir;
  // 251 + 4 = 255 characters, so any suffix at all would make the name too long.
  const std::string name = std::string(251, 'X') + ".IDX";
  StagedOutput staged = StagedOutput::create(host_path(dir / name), "index file");
  EXPECT_EQ(staged.temporary_path().filename().string().size(), 255u);
  staged.output().write_text("new");
  staged.commit();
  // The shortened name was only temporary; the commit restores the full one.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{name});
  EXPECT_EQ(testing::read_file(dir / name), new_contents);
}

TEST(StagedOutput, ALinkIsWrittenThroughInPlaceAndStaysALink) {
  TempDir dir;
  testing::write_file(dir / "REAL.TXT", "old");
  fs::create_symlink(dir / "REAL.TXT", dir / "IDX.TXT");
  StagedOutput staged = StagedOutput::create(host_path(dir / "IDX.TXT"), "index file");
  // An empty path means there is no temporary file: the bytes go straight to the link's target.
  EXPECT_TRUE(staged.temporary_path().empty());
  staged.output().write_text("new");
  staged.commit();
  // Putting a new file under the link's name would have replaced the link and left REAL.TXT with
  // its old contents.
  EXPECT_TRUE(fs::is_symlink(dir / "IDX.TXT"));
  EXPECT_EQ(testing::read_file(dir / "REAL.TXT"), new_contents);
}

TEST(StagedOutput, AFifoWithoutAReaderIsNotReady) {
  TempDir dir;
  // An ordinary open for writing blocks on a FIFO until a reader comes, so create() has to report
  // the failure instead of hanging.
  ASSERT_EQ(::mkfifo((dir / "IDX.TXT").c_str(), 0600), 0);
  std::optional<FailureKind> kind;
  try {
    StagedOutput::create(host_path(dir / "IDX.TXT"), "index file");
  } catch (const Failure& failure) {
    kind = failure.kind();
  }
  EXPECT_EQ(kind, FailureKind::disk_not_ready);
  // The FIFO was there before, so the failed attempt must not remove it or leave another file
  // beside it.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"IDX.TXT"});
}

}  // namespace
}  // namespace vuvudava
