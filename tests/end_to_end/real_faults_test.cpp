// The built program against real faults of the host: a work drive that fills
// up, an index directory that is write-protected, and input record files that
// are no files at all. Mounting needs root; those tests skip elsewhere.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/job_run.h"
#include "support/run_program.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::banner_row;

using testing::Bytes;
using testing::TempDir;
namespace fs = std::filesystem;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

// A small tmpfs mounted on a directory of its own, unmounted when the object
// goes. mounted() is false (with the reason) where the host does not allow it.
class SmallDisk {
 public:
  explicit SmallDisk(const char* size) {
    if (::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size) != 0) {
      reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_ && ::umount(path().c_str()) != 0) ::umount2(path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const fs::path& path() const { return directory_.path(); }
  fs::path operator/(std::string_view name) const { return path() / name; }

  // Makes the disk read-only; false (with the reason) when the host refuses.
  bool write_protect() {
    if (::mount("tmpfs", path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) != 0) {
      reason_ = std::string("cannot remount the tmpfs read-only: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

 private:
  TempDir directory_;
  bool mounted_ = false;
  std::string reason_;
};

// The screen ends with the failure report and the empty line of the end.
std::string last_written_row(const std::string& screen) {
  const std::vector<std::string> rows = testing::text_rows(screen);
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (!row->empty()) return *row;
  }
  return {};
}

TEST(RealFaults, WorkDriveFilledByTheWorkFileIsDiskFull) {
  SmallDisk disk("size=64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  // 3,000 entries of 42 bytes: the runs need 126,000 bytes.
  const testing::SampleJob job = testing::make_sample_job({3000, 40});
  TempDir dir;
  testing::write_sample_job(job, dir.path());
  testing::write_file(dir / "IDX.TXT", earlier_index);

  const testing::ProgramResult result =
      testing::run_program({"--drive", "B=" + disk.path().string()}, dir.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(last_written_row(result.standard_output), "Disk full at address 0004:0000");
  EXPECT_EQ(result.standard_error, "vuvudava: Disk full: writing work file " +
                                       (disk / "$$$.TMP").string() + ": No space left on device\n");
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
  EXPECT_EQ(testing::read_file(dir / "DATA.DAT"), job.data);
  EXPECT_EQ(testing::file_names(dir.path()),
            (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT"}));
  EXPECT_EQ(testing::file_names(disk.path()), std::set<std::string>{"$$$.TMP"});
}

TEST(RealFaults, IndexDriveFilledByTheIndexFileKeepsTheEarlierIndex) {
  SmallDisk disk("size=64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  // 10,000 index lines need 80,000 bytes.
  testing::SampleShape shape{10000, 8};
  shape.index_name = "C:IDX.TXT";
  const testing::SampleJob job = testing::make_sample_job(shape);
  TempDir dir;
  testing::write_sample_job(job, dir.path());
  testing::write_file(disk / "IDX.TXT", earlier_index);

  const testing::ProgramResult result =
      testing::run_program({"--drive", "C=" + disk.path().string()}, dir.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(last_written_row(result.standard_output), "Disk full at address 0006:0000");
  EXPECT_EQ(result.standard_error.rfind(
                "vuvudava: Disk full: writing index file " + (disk / "IDX.TXT").string(), 0),
            0u)
      << result.standard_error;
  // The partial index file is gone from the full disk; the earlier one stays.
  EXPECT_EQ(testing::file_names(disk.path()), std::set<std::string>{"IDX.TXT"});
  EXPECT_EQ(testing::read_file(disk / "IDX.TXT"), earlier_index);
}

TEST(RealFaults, WriteProtectedIndexDirectoryIsDiskWriteProtect) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "with an earlier index file" : "without an earlier index file");
    SmallDisk disk("size=64k");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    if (earlier) testing::write_file(disk / "IDX.TXT", earlier_index);
    if (!disk.write_protect()) GTEST_SKIP() << disk.reason();
    testing::SampleShape shape{100, 8};
    shape.index_name = "C:IDX.TXT";
    const testing::SampleJob job = testing::make_sample_job(shape);
    TempDir dir;
    testing::write_sample_job(job, dir.path());

    const testing::ProgramResult result =
        testing::run_program({"--drive", "C=" + disk.path().string()}, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(
        testing::text_rows(result.standard_output),
        (std::vector<std::string>{banner_row, "", "Disk Write Protect at address 0002:0004"}));
    // The first file the job would create there is the index's lock file.
    EXPECT_EQ(result.standard_error.rfind("vuvudava: Disk Write Protect: creating lock file of the "
                                          "index file " +
                                              (disk / "IDX.TXT.lock").string(),
                                          0),
              0u)
        << result.standard_error;
    EXPECT_NE(result.standard_error.find("Read-only file system"), std::string::npos);
    if (earlier) {
      EXPECT_EQ(testing::file_names(disk.path()), std::set<std::string>{"IDX.TXT"});
      EXPECT_EQ(testing::read_file(disk / "IDX.TXT"), earlier_index);
    } else {
      EXPECT_EQ(testing::file_names(disk.path()), std::set<std::string>{});
    }
    EXPECT_EQ(testing::file_names(dir.path()), (std::set<std::string>{"TRAVU.DAT", "DATA.DAT"}));
  }
}

TEST(RealFaults, InputRecordFileThatIsNoFileFailsAtOnce) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a directory", [](const fs::path& path) { fs::create_directory(path); },
       ": Is a directory\n"},
      // Opening a FIFO that nobody writes to would wait for ever.
      {"a FIFO", [](const fs::path& path) { ::mkfifo(path.c_str(), 0600); },
       ": a FIFO, not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::SampleJob job = testing::make_sample_job({100, 8});
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", job.control);
    c.make(dir / "DATA.DAT");
    const std::optional<testing::ProgramResult> result =
        testing::run_program_within({}, dir.path(), std::chrono::seconds(20));
    ASSERT_TRUE(result) << "the program hung";
    EXPECT_EQ(result->exit_status, 1);
    EXPECT_EQ(testing::text_rows(result->standard_output),
              (std::vector<std::string>{banner_row, "", "Bad file number at address 0002:0001"}));
    EXPECT_EQ(
        result->standard_error,
        std::string("vuvudava: Bad file number: opening input record file DATA.DAT") + c.reason);
    EXPECT_EQ(testing::file_names(dir.path()), (std::set<std::string>{"TRAVU.DAT", "DATA.DAT"}));
  }
}

}  // namespace
}  // namespace vuvudava
