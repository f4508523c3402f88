// The set-up walked by a run and by its plan: the actions taken once each, in
// the steps' order, a failure of any marked with its step; and each step's
// refusal, of the input, the keys, the estimate, the index and sorted files
// and the work file, is the plan's too, with the same screen and line at the
// same step, and the plan changes nothing on the way.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "job/job_mode.h"
#include "job/job_plan.h"
#include "job/set_up.h"
#include "os/host_file.h"
#include "os/host_names.h"
#include "support/directory_snapshot.h"
#include "support/job_run.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Records of 16 bytes, a key of 8; the work file on drive B, the directory
// "work" of the job's.
const testing::SampleJob sample = testing::make_sample_job({100, 8});

// Builds a control file's text for the sample's 16-byte records: input name, record length, index
// name, the key's four lines, a 0 that ends the keys, the work file's drive B and a last line. The
// default key starts at byte 1 and is 8 long; a key with "10" and "8" covers bytes 10 to 17, one
// past the record.
std::string control_with(const std::string& input, const std::string& index,
                         const std::string& keys = "1\r\n8\r\nC\r\nA\r\n") {
  return input + "\r\n16\r\n" + index + "\r\n" + keys + "0\r\nB\r\n1\r\n";
}

// One refusal, arranged in a fresh directory and met there by the plan and by the run. An empty
// optional leaves the sample's control file or the option's default in place. The two expected
// texts are checked against the run only, since the plan is then compared with the run.
struct SetUpCase {
  const char* name;
  // What the directory holds besides TRAVU.DAT, DATA.DAT and work/.
  std::function<void(const fs::path&)> make;
  std::optional<std::string> control;  // in place of the sample's TRAVU.DAT
  std::optional<std::string> sorted_file;
  std::optional<std::string> control_file;  // --control
  const char* failure_row;                  // the screen's report
  const char* reason;                       // in the standard-error line
};

// For cases whose control text or options alone bring the refusal. The loop calls make for each
// case, and an empty std::function would throw std::bad_function_call.
void nothing(const fs::path&) {}

// Actions that note each step they are taken in, and fail in the one given.
class RecordingActions final : public SetUpActions {
 public:
  explicit RecordingActions(std::optional<SetUpStep> failing) : failing_(failing) {}

  std::vector<SetUpStep> steps;

  void keep_input(HostFile) override { take(SetUpStep::input_file); }
  void keep_entry_builder(EntryBuilder) override { take(SetUpStep::entry_builder); }
  // Hands back the path it was given and stages no file, so the walk can go on to the work file
  // with the directory unchanged.
  fs::path stage_outputs(const HostPath& index_path, const std::optional<HostPath>&,
                         std::span<const FileInUse>, JobPlan&) override {
    take(SetUpStep::outputs);
    return index_path;
  }
  void make_work_file(const HostPath&, JobPlan&) override { take(SetUpStep::work_file); }
  // Starts no thread; the call is noted as the capacity step, the last in the expected order.
  void start_threads(const JobMode&) override { take(SetUpStep::capacity); }

 private:
  // Notes the step before it may throw, so a failing step is the last entry in steps. An empty
  // failing_ equals no step, and then nothing fails.
  void take(SetUpStep step) {
    steps.push_back(step);
    if (step == failing_) throw Failure(FailureKind::device_io_error, "the action of the test");
  }
  std::optional<SetUpStep> failing_;
};

// Six walks over the same control values: one that completes, then one for each of the five steps
// with that step's action failing. One snapshot covers them all.
TEST(SetUp, TakesEachActionOnceInOrderAndMarksItsFailureWithItsStep) {
  TempDir dir;
  testing::write_sample_job(sample, dir.path());
  fs::create_directory(dir / "work");
  DriveMap drives;
  drives.set_job_directory(dir.path());
  // The work file on drive B belongs in work/, while names without a drive belong in the job's
  // directory, as the two paths expected below show.
  drives.map('B', dir / "work");
  const ControlValues control = read_control_file(drives, "TRAVU.DAT");
  // Taken after TRAVU.DAT, DATA.DAT and work/ are made, so only what the walks change can show up
  // as a difference.
  const testing::DirectorySnapshot before = testing::snapshot_directory(dir.path());
  const std::vector<SetUpStep> all = {SetUpStep::input_file, SetUpStep::entry_builder,
                                      SetUpStep::outputs, SetUpStep::work_file,
                                      SetUpStep::capacity};
  {
    RecordingActions actions(std::nullopt);
    const JobPlan plan = set_up_job(control, drives, JobMode{}, std::nullopt, actions);
    EXPECT_EQ(actions.steps, all);
    EXPECT_EQ(plan.index_file.host_path, dir / "IDX.TXT");
    EXPECT_EQ(plan.work_file.host_path, dir / "work" / "$$$.TMP");
  }
  for (std::size_t failing = 0; failing < all.size(); ++failing) {
    SCOPED_TRACE(static_cast<std::uint32_t>(all[failing]));
    RecordingActions actions(all[failing]);
    try {
      set_up_job(control, drives, JobMode{}, std::nullopt, actions);
      // ADD_FAILURE records a failure without throwing, so the check of the steps below still
      // runs.
      ADD_FAILURE() << "the walk went on";
    } catch (const Failure& failure) {
      // The action throws its Failure without naming a step, so the number found here was put on
      // by the walk.
      EXPECT_EQ(failure.marked_item(), static_cast<std::uint32_t>(all[failing]));
    }
    // The failing step is included and nothing follows it: with failing at 2, the steps are
    // input_file, entry_builder and outputs.
    EXPECT_EQ(actions.steps, std::vector<SetUpStep>(all.begin(), all.begin() + failing + 1));
  }
  // The steps themselves only look: what is made, the actions make.
  EXPECT_EQ(testing::snapshot_changes(before, testing::snapshot_directory(dir.path())), "");
}

// The last digits of the address tell the step that refuses: 0001 the input file, 0002 the keys,
// 0003 the estimate, 0004 the index and sorted files, 0005 the work file. The cases follow this
// order.
TEST(SetUp, ThePlanRefusesWhatTheRunRefusesAtTheSameStep) {
  const std::vector<SetUpCase> cases = {
      {"a missing input file",
       nothing,
       control_with("NONE.DAT", "IDX.TXT"),
       {},
       {},
       "File not found at address 0002:0001",
       "NONE.DAT"},
      {"a directory for the input file",
       [](const fs::path& dir) {
         // The sample's DATA.DAT has to go first, since create_directory does not replace a file.
         fs::remove(dir / "DATA.DAT");
         fs::create_directory(dir / "DATA.DAT");
       },
       {},
       {},
       {},
       "Bad file number at address 0002:0001",
       "Is a directory"},
      {"a key past the record",
       nothing,
       control_with("DATA.DAT", "IDX.TXT", "10\r\n8\r\nC\r\nA\r\n"),
       {},
       {},
       "FIELD overflow at address 0002:0002",
       "reaches beyond the 16-byte record"},
      {"40,000 records in the default mode",
       [](const fs::path& dir) {
         // 640,000 bytes make 40,000 records of 16, above the 32,767 that the default mode
         // accepts.
         testing::write_file(dir / "DATA.DAT", testing::Bytes(40000 * 16, 'A'));
       },
       {},
       {},
       {},
       "Overflow at address 0002:0003",
       "32768 records or more"},
      {"an index named like the input",
       nothing,
       control_with("DATA.DAT", "data.dat"),
       {},
       {},
       "File already open at address 0002:0004",
       "it is the input record file"},
      {"an index that is a link to the control file",
       [](const fs::path& dir) { fs::create_symlink("TRAVU.DAT", dir / "IDX.TXT"); },
       {},
       {},
       {},
       "File already open at address 0002:0004",
       "it is the control file"},
      {"an index under a lock file's name",
       nothing,
       control_with("DATA.DAT", "IDX.TXT.lock"),
       {},
       {},
       "File already open at address 0002:0004",
       "kept for lock files"},
      {"a sorted file that is the work file",
       nothing,
       {},
       "B:$$$.TMP",
       {},
       "File already open at address 0002:0004",
       "it is the work file"},
      {"a sorted file whose index is a device",
       [](const fs::path& dir) { fs::create_symlink("/dev/null", dir / "IDX.TXT"); },
       {},
       "S.DAT",
       {},
       "Bad file number at address 0002:0004",
       "is not a regular file"},
      {"a work file named like the index",
       nothing,
       control_with("DATA.DAT", "B:$$$.tmp"),
       {},
       {},
       "File already open at address 0002:0005",
       "it is the index file"},
      {"a work file that is an earlier index in another case",
       [](const fs::path& dir) { testing::write_file(dir / "work" / "$$$.TMP", "000001\r\n"); },
       control_with("DATA.DAT", "B:$$$.tmp"),
       {},
       {},
       "File already open at address 0002:0005",
       "it is the index file"},
      {"a work file that is a hard link to the earlier index",
       [](const fs::path& dir) {
         testing::write_file(dir / "IDX.TXT", "000001\r\n");
         // Two directory entries for one file: the paths differ, so comparing names alone would
         // not find the clash.
         fs::create_hard_link(dir / "IDX.TXT", dir / "work" / "$$$.TMP");
       },
       {},
       {},
       {},
       "File already open at address 0002:0005",
       "it is the index file"},
      {"an index that is a link to the work file's name in another case",
       [](const fs::path& dir) { fs::create_symlink("work/$$$.tmp", dir / "IDX.TXT"); },
       {},
       {},
       {},
       "File already open at address 0002:0005",
       "it is the index file"},
      {"a work file that is the control file",
       [](const fs::path& dir) { testing::write_file(dir / "work" / "$$$.TMP", sample.control); },
       {},
       {},
       "B:$$$.TMP",
       "File already open at address 0002:0005",
       "it is the control file"},
      {"a work file that is the input file",
       [](const fs::path& dir) { testing::write_file(dir / "work" / "$$$.TMP", sample.data); },
       control_with("B:$$$.TMP", "IDX.TXT"),
       {},
       {},
       "File already open at address 0002:0005",
       "it is the input record file"},
      {"a directory under the work file's name",
       [](const fs::path& dir) { fs::create_directory(dir / "work" / "$$$.TMP"); },
       {},
       {},
       {},
       "Bad file number at address 0002:0005",
       "Is a directory"},
  };
  for (const SetUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::write_sample_job(sample, dir.path());
    if (c.control) testing::write_file(dir / "TRAVU.DAT", *c.control);
    fs::create_directory(dir / "work");
    // Comes after the sample and work/ are in place, so that a case can remove or overwrite the
    // sample's files and add to work/.
    c.make(dir.path());
    JobOptions options;
    options.drives.map('B', dir / "work");
    options.sorted_file = c.sorted_file;
    if (c.control_file) options.control_file = *c.control_file;

    const testing::DirectorySnapshot before = testing::snapshot_directory(dir.path());
    // The plan goes first, while the directory is still as the case arranged it; the run may leave
    // files of its own. Both use the same directory, so paths in their messages can be compared as
    // they are.
    const testing::JobRun plan = testing::run_command_in(dir.path(), run_plan, options);
    EXPECT_EQ(testing::snapshot_changes(before, testing::snapshot_directory(dir.path())), "");
    const testing::JobRun run = testing::run_job_in(dir.path(), options);

    testing::expect_failure_report(run, c.failure_row);
    EXPECT_NE(run.standard_error.find(c.reason), std::string::npos) << run.standard_error;
    EXPECT_EQ(plan.exit_status, run.exit_status);
    EXPECT_EQ(plan.screen, run.screen);
    EXPECT_EQ(plan.standard_error, run.standard_error);
  }
}

}  // namespace
}  // namespace vuvudava
