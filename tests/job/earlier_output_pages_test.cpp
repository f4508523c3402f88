// A job that finds a large earlier index and sorted file drops their cached
// pages on threads of its own while it runs, so that their removal at the end
// only frees their blocks; refused or not, the hints change nothing the job
// writes or shows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "replace/earlier_file_pages.h"
#include "support/job_run.h"
#include "support/recorded_hints.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::RecordedHints;
using testing::TempDir;

const testing::SampleJob& sample_job() {
  static const testing::SampleJob job = testing::make_sample_job({3000, 8});
  return job;
}

ino_t inode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

TEST(EarlierOutputPages, DroppedOffTheJobsWayForTheIndexAndSortedFileWithTheSameOutputs) {
  struct Mode {
    const char* name;
    bool large;
  };
  for (const Mode mode : {Mode{"default", false}, Mode{"large", true}}) {
    for (const int refusal : {0, EIO}) {
      SCOPED_TRACE(std::string(mode.name) + (refusal != 0 ? ", the hints refused" : ""));
      JobOptions options;
      options.large = mode.large;
      options.sorted_file = "SORTED.DAT";
      TempDir clean;
      testing::write_sample_job(sample_job(), clean.path());
      const testing::JobRun reference = testing::run_job_in(clean.path(), options);
      ASSERT_EQ(reference.exit_status, 0) << reference.standard_error;

      TempDir dir;
      testing::write_sample_job(sample_job(), dir.path());
      testing::write_file(dir / "IDX.TXT", Bytes(pages_dropped_from_bytes, '1'));
      testing::write_file(dir / "SORTED.DAT", Bytes(pages_dropped_from_bytes + 100, 'S'));
      const std::set<ino_t> earlier = {inode_of(dir / "IDX.TXT"), inode_of(dir / "SORTED.DAT")};
      RecordedHints calls(refusal);
      options.system_calls = &calls;
      const testing::JobRun run = testing::run_job_in(dir.path(), options);

      EXPECT_EQ(run.exit_status, 0) << run.standard_error;
      EXPECT_EQ(run.standard_error, reference.standard_error);
      EXPECT_EQ(run.screen, reference.screen);
      for (const char* name : {"IDX.TXT", "SORTED.DAT", "$$$.TMP"}) {
        EXPECT_EQ(testing::read_file(dir / name), testing::read_file(clean / name)) << name;
      }
      EXPECT_EQ(testing::file_names(dir.path()), testing::file_names(clean.path()));
      // One hint for each earlier file, over all of it, each given off the
      // job's thread and all of them before the job ended.
      std::set<ino_t> hinted;
      for (const RecordedHints::Hint& hint : calls.hints()) {
        hinted.insert(hint.inode);
        EXPECT_EQ(hint.offset, 0);
        EXPECT_EQ(hint.length, 0);
        EXPECT_EQ(hint.advice, POSIX_FADV_DONTNEED);
        EXPECT_TRUE(hint.off_first_thread);
      }
      EXPECT_EQ(calls.hints().size(), 2u);
      EXPECT_EQ(hinted, earlier);
    }
  }
}

}  // namespace
}  // namespace vuvudava
