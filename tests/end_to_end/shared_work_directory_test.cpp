// The built program with its work drive in a directory that others can write
// to, where anything may stand under the name $$$.TMP: the job writes only a
// work file of its own, of mode 0600, gives the index it gives in a clean
// directory, and leaves whatever the name led to as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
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

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

const Bytes precious = testing::to_bytes("precious data");

// The ways of running a job, by the records it sorts and the extra arguments
// of its command line.
struct JobMode {
  const char* name;
  int records;
  std::vector<std::string> arguments;
};

const std::vector<JobMode>& job_modes() {
  static const std::vector<JobMode> modes = {
      {"from memory", 100, {}},
      {"buffered merge", 3000, {}},
      // Capacity 30: 101 runs, too many for blocks.
      {"direct merge", 3000, {"--memory=4300"}},
      {"large, from memory", 3000, {"--large"}},
      // 2,048 entries of 12 bytes at a time: two runs.
      {"large, runs merged", 3000, {"--large", "--memory=48K"}},
  };
  return modes;
}

// A job whose work drive B is a directory of its own, and a victim file
// elsewhere that a name planted there may lead to.
struct SharedWorkDirectory {
  TempDir job_dir;
  TempDir work_dir;
  TempDir elsewhere;
  fs::path name = work_dir / "$$$.TMP";
  fs::path victim = elsewhere / "VICTIM.DAT";
  fs::path missing = elsewhere / "MISSING.DAT";

  explicit SharedWorkDirectory(const testing::SampleJob& job) {
    testing::write_sample_job(job, job_dir.path());
    testing::write_file(victim, precious);
  }

  std::optional<testing::ProgramResult> run(const JobMode& mode) const {
    std::vector<std::string> arguments = {"--drive", "B=" + work_dir.path().string()};
    arguments.insert(arguments.end(), mode.arguments.begin(), mode.arguments.end());
    return testing::run_program_within(arguments, job_dir.path(), std::chrono::seconds(20));
  }
};

struct PlantedCase {
  const char* name;
  std::function<void(const SharedWorkDirectory&)> plant;
};

const std::vector<PlantedCase>& planted_cases() {
  static const std::vector<PlantedCase> cases = {
      {"a symbolic link to a victim file",
       [](const SharedWorkDirectory& w) { fs::create_symlink(w.victim, w.name); }},
      // The input is open when the work file is made: the link, not the
      // input, is what the work file's name stands for.
      {"a symbolic link to the job's input file",
       [](const SharedWorkDirectory& w) { fs::create_symlink(w.job_dir / "DATA.DAT", w.name); }},
      {"a dangling symbolic link",
       [](const SharedWorkDirectory& w) { fs::create_symlink(w.missing, w.name); }},
      {"a hard link to a victim file",
       [](const SharedWorkDirectory& w) { fs::create_hard_link(w.victim, w.name); }},
      {"a FIFO",
       [](const SharedWorkDirectory& w) { ASSERT_EQ(::mkfifo(w.name.c_str(), 0666), 0); }},
      {"an earlier work file readable by all",
       [](const SharedWorkDirectory& w) {
         testing::write_file(w.name, "an earlier job's keys");
         fs::permissions(w.name, fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::group_write |
                                     fs::perms::others_read);
       }},
  };
  return cases;
}

struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

TEST(SharedWorkDirectory, PlantedNameGivesTheCleanJobsFilesAndLeavesTheVictim) {
  for (const JobMode& mode : job_modes()) {
    const testing::SampleJob job = testing::make_sample_job({mode.records, 8});
    const SharedWorkDirectory clean(job);
    const std::optional<testing::ProgramResult> clean_run = clean.run(mode);
    ASSERT_TRUE(clean_run) << mode.name << ": the program hung";
    ASSERT_EQ(clean_run->exit_status, 0) << mode.name << ": " << clean_run->standard_error;
    ASSERT_EQ(testing::read_file(clean.job_dir / "IDX.TXT"), job.index) << mode.name;
    const Bytes clean_work_file = testing::read_file(clean.name);

    for (const PlantedCase& c : planted_cases()) {
      SCOPED_TRACE(std::string(mode.name) + ", $$$.TMP " + c.name);
      const SharedWorkDirectory work(job);
      c.plant(work);
      const std::optional<testing::ProgramResult> result = work.run(mode);
      ASSERT_TRUE(result) << "the program hung";
      EXPECT_EQ(result->exit_status, 0) << result->standard_error;
      EXPECT_EQ(result->standard_output, clean_run->standard_output);
      EXPECT_EQ(result->standard_error, "");
      EXPECT_EQ(testing::read_file(work.job_dir / "IDX.TXT"), job.index);
      EXPECT_EQ(testing::read_file(work.job_dir / "DATA.DAT"), job.data);

      EXPECT_EQ(testing::read_file(work.victim), precious);
      EXPECT_EQ(status_of(work.victim).st_nlink, 1u);
      EXPECT_FALSE(fs::exists(fs::symlink_status(work.missing)));
      EXPECT_EQ(testing::file_names(work.elsewhere.path()), std::set<std::string>{"VICTIM.DAT"});

      EXPECT_EQ(testing::file_names(work.work_dir.path()), std::set<std::string>{"$$$.TMP"});
      const struct stat status = status_of(work.name);
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(status.st_mode & 07777, 0600u);
      EXPECT_EQ(status.st_nlink, 1u);
      EXPECT_EQ(testing::read_file(work.name), clean_work_file);
    }
  }
}

TEST(SharedWorkDirectory, DirectoryUnderTheNameIsBadFileNumberAndLeftAlone) {
  for (const JobMode& mode : job_modes()) {
    SCOPED_TRACE(mode.name);
    const SharedWorkDirectory work(testing::make_sample_job({mode.records, 8}));
    fs::create_directory(work.name);
    testing::write_file(work.name / "inside", precious);
    const std::optional<testing::ProgramResult> result = work.run(mode);
    ASSERT_TRUE(result) << "the program hung";
    EXPECT_EQ(result->exit_status, 1);
    EXPECT_EQ(testing::text_rows(result->standard_output),
              (std::vector<std::string>{banner_row, "", "Bad file number at address 0002:0005"}));
    EXPECT_EQ(result->standard_error, "vuvudava: Bad file number: creating work file " +
                                          work.name.string() + ": Is a directory\n");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(work.name)));
    EXPECT_EQ(testing::file_names(work.name), std::set<std::string>{"inside"});
    EXPECT_EQ(testing::read_file(work.name / "inside"), precious);
    EXPECT_EQ(testing::file_names(work.job_dir.path()),
              (std::set<std::string>{"TRAVU.DAT", "DATA.DAT"}));
  }
}

}  // namespace
}  // namespace vuvudava
