// A long work file left by an earlier job: the job gives its name to a new
// file and closes the earlier one on a thread of its own while it goes on. The
// files it leaves are those a job without it leaves, and what the closes meet
// is no concern of the job's.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "os/filtered_system_calls.h"
#include "support/job_modes.h"
#include "support/job_run.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

const testing::SampleJob& sample_job() {
  static const testing::SampleJob job = testing::make_sample_job({3000, 8});
  return job;
}

// Longer than the work files that are cut short in place.
Bytes long_earlier_work_file() {
  return Bytes((std::size_t{5} << 20), 0x5A);
}

// The host's calls, except that the closes of the work file made on any thread
// but the job's own wait until the job has put its index in place, and then
// fail; and that the work file is never cut short.
class LateFailingCloses final : public FilteredSystemCalls {
 public:
  explicit LateFailingCloses(SystemCalls& next)
      : FilteredSystemCalls(next), job_thread_(std::this_thread::get_id()) {}

  int off_thread_closes() const {
    const std::lock_guard lock(mutex_);
    return off_thread_closes_;
  }
  bool index_placed_first() const {
    const std::lock_guard lock(mutex_);
    return index_placed_first_;
  }
  int truncations() const {
    const std::lock_guard lock(mutex_);
    return truncations_;
  }

 protected:
  int check(SystemCall call, std::string_view path, int) override {
    const bool work_file = fs::path(path).filename() == "$$$.TMP";
    std::unique_lock lock(mutex_);
    if (call == SystemCall::renameat2 && std::this_thread::get_id() == job_thread_) {
      index_placed_ = true;
      placed_.notify_all();
    }
    if (call == SystemCall::ftruncate && work_file) ++truncations_;
    if (call != SystemCall::close || !work_file || std::this_thread::get_id() == job_thread_) {
      return 0;
    }
    ++off_thread_closes_;
    // Bounded, so that a job that waited for the close would end the test
    // with a finding rather than hang it.
    const bool placed =
        placed_.wait_for(lock, std::chrono::seconds(20), [this] { return index_placed_; });
    if (off_thread_closes_ == 1) index_placed_first_ = placed;
    return EIO;
  }

 private:
  const std::thread::id job_thread_;
  mutable std::mutex mutex_;
  std::condition_variable placed_;
  // Guarded by mutex_.
  bool index_placed_ = false;
  bool index_placed_first_ = false;
  int off_thread_closes_ = 0;
  int truncations_ = 0;
};

// A job that finds a long earlier work file (and an earlier index) leaves
// every byte as a job that finds none, in every mode; the earlier file is
// closed while the job goes on, never cut short, and a failure of that close
// changes nothing of the job's outcome.
TEST(EarlierWorkFile, LongEarlierWorkFileIsGivenBackOffTheJobsWayAndChangesNoOutput) {
  for (const testing::JobMode& mode : testing::job_modes()) {
    SCOPED_TRACE(mode.name);
    JobOptions options;
    mode.apply(options);
    TempDir clean;
    testing::write_sample_job(sample_job(), clean.path());
    const testing::JobRun reference = testing::run_job_in(clean.path(), options);
    ASSERT_EQ(reference.exit_status, 0) << reference.standard_error;

    TempDir dir;
    testing::write_sample_job(sample_job(), dir.path());
    testing::write_file(dir / "IDX.TXT", earlier_index);
    testing::write_file(dir / "$$$.TMP", long_earlier_work_file());
    struct stat earlier {};
    ASSERT_EQ(::lstat((dir / "$$$.TMP").c_str(), &earlier), 0);
    LateFailingCloses calls(host_system_calls());
    options.system_calls = &calls;
    const testing::JobRun run = testing::run_job_in(dir.path(), options);

    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, reference.standard_error);
    EXPECT_EQ(run.screen, reference.screen);
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), sample_job().index);
    EXPECT_EQ(testing::read_file(dir / "$$$.TMP"), testing::read_file(clean / "$$$.TMP"));
    struct stat now {};
    ASSERT_EQ(::lstat((dir / "$$$.TMP").c_str(), &now), 0);
    EXPECT_NE(now.st_ino, earlier.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    EXPECT_EQ(now.st_nlink, 1u);
    EXPECT_EQ(testing::file_names(dir.path()),
              (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"}));
    // Both descriptors of the earlier file were closed off the job's thread,
    // the first one only once the index was in place.
    EXPECT_EQ(calls.off_thread_closes(), 2);
    EXPECT_TRUE(calls.index_placed_first());
    EXPECT_EQ(calls.truncations(), 0);
  }
}

}  // namespace
}  // namespace vuvudava
