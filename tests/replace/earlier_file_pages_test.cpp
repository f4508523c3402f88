// The cached pages of an earlier output file, dropped on a thread of its own
// ahead of its removal: only for a large file of one name that the job does
// not read, and only as a hint, whose refusal changes nothing.

#include "replace/earlier_file_pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/recorded_hints.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RecordedHints;
using testing::TempDir;

struct EarlierFile {
  const char* name;
  std::uint64_t bytes;  // 0: there is none
  bool second_name;     // another name leads to it too
  bool read_by_job;     // it is one of the files the job reads
  bool hinted;
};

TEST(EarlierFilePages, DroppedOnAThreadOnlyForALargeFileOfOneNameThatTheJobDoesNotRead) {
  const std::uint64_t large = pages_dropped_from_bytes;
  const std::vector<EarlierFile> cases = {
      {"large, of one name", large, false, false, true},
      {"far larger", large * 2 + 1, false, false, true},
      {"a byte short of large", large - 1, false, false, false},
      {"large, with a second name", large, true, false, false},
      {"large, read by the job", large, false, true, false},
      {"none", 0, false, false, false},
  };
  for (const EarlierFile& c : cases) {
    for (const int refusal : {0, EIO}) {
      SCOPED_TRACE(std::string(c.name) + (refusal != 0 ? ", the hint refused" : ""));
      TempDir dir;
      const Bytes earlier(c.bytes, 0x5A);
      struct stat found {};
      if (c.bytes != 0) {
        testing::write_file(dir / "SORTED.DAT", earlier);
        ASSERT_EQ(::stat((dir / "SORTED.DAT").c_str(), &found), 0);
      }
      if (c.second_name) fs::create_hard_link(dir / "SORTED.DAT", dir / "KEPT.DAT");
      std::vector<FileInUse> files_read;
      if (c.read_by_job) {
        files_read.push_back({FileIdentity{found.st_dev, found.st_ino}, "the input record file"});
      }

      RecordedHints calls(refusal);
      StagedOutput output =
          StagedOutput::create(HostPath(dir / "SORTED.DAT", calls), "sorted file");
      {
        BackgroundRelease release;
        drop_earlier_file_pages(output, files_read, release);
      }

      const std::vector<RecordedHints::Hint> hints = calls.hints();
      if (c.hinted) {
        ASSERT_EQ(hints.size(), 1u);
        EXPECT_EQ(hints[0].inode, found.st_ino);
        EXPECT_EQ(hints[0].offset, 0);
        EXPECT_EQ(hints[0].length, 0);
        EXPECT_EQ(hints[0].advice, POSIX_FADV_DONTNEED);
        EXPECT_TRUE(hints[0].off_first_thread);
      } else {
        EXPECT_TRUE(hints.empty());
      }
      // The earlier file is as it was.
      if (c.bytes != 0) {
        EXPECT_EQ(testing::read_file(dir / "SORTED.DAT"), earlier);
      }
    }
  }
}

}  // namespace
}  // namespace vuvudava
