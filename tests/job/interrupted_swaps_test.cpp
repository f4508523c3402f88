// Jobs with a sorted file killed (SIGKILL, in a forked child, at a known
// system call) while the index file and the sorted file are swapped in one
// after the other, or while they are given up again: the next job on the
// index, with or without --sorted, makes the two go together again from the
// record the killed job left (IDX.TXT.swap) before it does anything else, and
// leaves nothing of the killed job's behind. Also what the next job does with
// a record it cannot use, and a name of a record taken by another file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "replace/lock_file.h"
#include "replace/swap_record.h"
#include "support/child_job.h"
#include "support/directory_snapshot.h"
#include "support/faulty_system_calls.h"
#include "support/job_run.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FaultySystemCalls;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");
const Bytes earlier_sorted = testing::to_bytes("the earlier sorted records");

// The job, and the index and sorted file it writes.
struct PairJob {
  testing::SampleJob job = testing::make_sample_job({3000, 8});
  Bytes sorted;
};

const PairJob& pair_job() {
  static const PairJob pair = [] {
    PairJob made;
    TempDir dir;
    testing::write_sample_job(made.job, dir.path());
    JobOptions options;
    options.sorted_file = "SORTED.DAT";
    const testing::JobRun run = testing::run_job_in(dir.path(), options);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    made.sorted = testing::read_file(dir / "SORTED.DAT");
    return made;
  }();
  return pair;
}

// Where the sorted file lies: beside the index, or in a directory of its own.
struct Layout {
  const char* name;
  const char* sorted;     // the sorted file's name for the job
  const char* directory;  // its directory under the job's, "" for the job's
};
const std::vector<Layout> layouts = {{"beside the index", "SORTED.DAT", ""},
                                     {"in a directory of its own", "out/SORTED.DAT", "out"}};

// The job's files, with an earlier index and sorted file when earlier is set.
void write_job(const TempDir& dir, const Layout& layout, bool earlier = true) {
  testing::write_sample_job(pair_job().job, dir.path());
  if (*layout.directory != '\0') fs::create_directory(dir / layout.directory);
  if (earlier) {
    testing::write_file(dir / "IDX.TXT", earlier_index);
    testing::write_file(dir / layout.sorted, earlier_sorted);
  }
}

// A file's bytes, nothing when there is none.
std::optional<Bytes> contents(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  return testing::read_file(path);
}

JobOptions options_with_sorted(const Layout& layout) {
  JobOptions options;
  options.sorted_file = layout.sorted;
  return options;
}

// Only the job's own files are left, in both directories (the sorted file
// where there is one).
void expect_only_the_jobs_files(const TempDir& dir, const Layout& layout, bool sorted = true) {
  std::set<std::string> expected = {"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"};
  const std::set<std::string> sorted_names =
      sorted ? std::set<std::string>{"SORTED.DAT"} : std::set<std::string>{};
  if (*layout.directory != '\0') {
    expected.insert(layout.directory);
    EXPECT_EQ(testing::file_names(dir / layout.directory), sorted_names);
  } else {
    expected.insert(sorted_names.begin(), sorted_names.end());
  }
  EXPECT_EQ(testing::file_names(dir.path()), expected);
}

// The note of a next job that put the new sorted file in place.
std::string put_in_place_note(const TempDir& dir, const Layout& layout) {
  const std::string sorted = (dir / layout.sorted).string();
  return "vuvudava: note: " + sorted + ": the new sorted file put in place, as a job stopped " +
         "between putting " + (dir / "IDX.TXT").string() + " and " + sorted +
         " in place left its index file the new one\n";
}

struct KillCase {
  const char* name;
  FaultySystemCalls::Fault kill_at;  // the job is killed as it makes this call
  bool fails = false;       // the flush of the index's directory after the swaps fails first
  bool index_new = false;   // the kill leaves the new index
  bool sorted_new = false;  // and the new sorted file
  // Where there are no earlier files, when the call differs: a new file that
  // goes back to its staged name is renamed from the file's own name.
  std::optional<FaultySystemCalls::Fault> kill_at_first = std::nullopt;
  bool needs_earlier_files = false;  // the call is made only on an earlier file
};

const std::vector<KillCase> kill_cases = {
    {"before the first swap, the record on the disk", {SystemCall::renameat2, "IDX.TXT.new-*", 1}},
    {"between the two swaps", {SystemCall::renameat2, "SORTED.DAT.new-*", 1}, false, true, false},
    {"both swapped in, the earlier index being removed",
     {SystemCall::unlink, "IDX.TXT.new-*", 1},
     false,
     true,
     true,
     std::nullopt,
     true},
    {"both earlier files gone, the record being removed",
     {SystemCall::unlink, "IDX.TXT.swap", 1},
     false,
     true,
     true},
    // A failed job gives the files up: the earlier sorted file goes back
    // first, then the earlier index, and only then do the new files go.
    {"a failed job putting the earlier sorted file back",
     {SystemCall::renameat2, "SORTED.DAT.new-*", 2},
     true,
     true,
     true,
     FaultySystemCalls::Fault{SystemCall::rename, "SORTED.DAT", 1}},
    {"a failed job putting the earlier index back",
     {SystemCall::renameat2, "IDX.TXT.new-*", 2},
     true,
     true,
     false,
     FaultySystemCalls::Fault{SystemCall::rename, "IDX.TXT", 1}},
    {"a failed job removing the new sorted file",
     {SystemCall::unlink, "SORTED.DAT.new-*", 1},
     true},
    {"a failed job removing the record", {SystemCall::unlink, "IDX.TXT.swap", 1}, true},
};

// The job directory's second flush, its first after the swaps, failing.
FaultySystemCalls::Fault failed_flush_after_swaps(const TempDir& dir) {
  FaultySystemCalls::Fault fault = testing::on_directory(SystemCall::fsync, 2, EIO);
  fault.file_name = dir.path().filename().string();
  return fault;
}

TEST(InterruptedSwaps, AJobKilledWhileItSwapsItsFilesInLeavesAPairTheNextJobMakesWhole) {
  const PairJob& pair = pair_job();
  for (const Layout& layout : layouts) {
    for (const bool earlier : {true, false}) {
      // Without earlier files the earlier state is no file at all.
      const std::optional<Bytes> earlier_index_left =
          earlier ? std::optional(earlier_index) : std::nullopt;
      const std::optional<Bytes> earlier_sorted_left =
          earlier ? std::optional(earlier_sorted) : std::nullopt;
      for (const KillCase& c : kill_cases) {
        if (c.needs_earlier_files && !earlier) continue;
        for (const bool next_sorted : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + ", the sorted file " + layout.name +
                       (earlier ? ", with earlier files" : ", the first job") +
                       (next_sorted ? ", the next job with --sorted" : ", the next job without"));
          TempDir dir;
          write_job(dir, layout, earlier);
          {
            std::vector<FaultySystemCalls::Fault> faults;
            if (c.fails) faults.push_back(failed_flush_after_swaps(dir));
            const FaultySystemCalls::Fault kill_at =
                !earlier && c.kill_at_first ? *c.kill_at_first : c.kill_at;
            testing::ChildJob child(dir.path(), kill_at, options_with_sorted(layout), -1, faults);
            ASSERT_TRUE(child.wait_for_pause());
            ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
            ASSERT_EQ(child.wait(), 128 + SIGKILL);
          }
          // What the kill leaves: each file the earlier or the new one, as
          // the step says, and the record for the next job.
          EXPECT_EQ(contents(dir / "IDX.TXT"), c.index_new ? pair.job.index : earlier_index_left);
          EXPECT_EQ(contents(dir / layout.sorted),
                    c.sorted_new ? pair.sorted : earlier_sorted_left);
          EXPECT_TRUE(fs::exists(dir / "IDX.TXT.swap"));
          EXPECT_TRUE(fs::exists(dir / "IDX.TXT.lock"));

          JobOptions next;
          if (next_sorted) next = options_with_sorted(layout);
          const testing::JobRun run = testing::run_job_in(dir.path(), next);
          EXPECT_EQ(run.exit_status, 0) << run.standard_error;
          EXPECT_EQ(contents(dir / "IDX.TXT"), pair.job.index);
          // The pair as the kill left the index: the new sorted file with the
          // new index, else the earlier one; then this job's own.
          const bool finished = c.index_new && !c.sorted_new;
          const std::optional<Bytes> sorted_left =
              next_sorted || c.index_new ? pair.sorted : earlier_sorted_left;
          EXPECT_EQ(contents(dir / layout.sorted), sorted_left);
          EXPECT_EQ(run.standard_error, finished ? put_in_place_note(dir, layout) : "");
          expect_only_the_jobs_files(dir, layout, sorted_left.has_value());
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

// Kills the job of dir between its two swaps.
void kill_between_the_swaps(const TempDir& dir, const Layout& layout) {
  testing::ChildJob child(dir.path(), {SystemCall::renameat2, "SORTED.DAT.new-*", 1},
                          options_with_sorted(layout));
  ASSERT_TRUE(child.wait_for_pause());
  ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
  ASSERT_EQ(child.wait(), 128 + SIGKILL);
}

// The staged file of a sorted file, as a killed job left it.
std::optional<fs::path> staged_sorted_file(const fs::path& directory) {
  for (const std::string& name : testing::file_names(directory)) {
    if (name.rfind("SORTED.DAT.new-", 0) == 0) return directory / name;
  }
  return std::nullopt;
}

TEST(InterruptedSwaps, ANewSortedFileThatIsGoneLeavesTheEarlierOneWithANote) {
  const PairJob& pair = pair_job();
  const Layout& layout = layouts.front();
  for (const bool next_sorted : {false, true}) {
    SCOPED_TRACE(next_sorted ? "the next job with --sorted" : "the next job without");
    TempDir dir;
    write_job(dir, layout);
    kill_between_the_swaps(dir, layout);
    const std::optional<fs::path> staged = staged_sorted_file(dir.path());
    ASSERT_TRUE(staged);
    fs::remove(*staged);

    JobOptions next;
    if (next_sorted) next = options_with_sorted(layout);
    const testing::JobRun run = testing::run_job_in(dir.path(), next);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), pair.job.index);
    EXPECT_EQ(testing::read_file(dir / "SORTED.DAT"), next_sorted ? pair.sorted : earlier_sorted);
    EXPECT_EQ(run.standard_error,
              "vuvudava: note: " + (dir / "SORTED.DAT").string() +
                  " is still the earlier sorted file, but a job stopped between putting " +
                  (dir / "IDX.TXT").string() + " and " + (dir / "SORTED.DAT").string() +
                  " in place left its index file the new one, and the file to go with it, " +
                  staged->string() + ", is gone\n");
    expect_only_the_jobs_files(dir, layout);
  }
}

TEST(InterruptedSwaps, TheSortedFilesLockIsTakenToPutItInPlace) {
  const PairJob& pair = pair_job();
  const Layout& layout = layouts.front();
  TempDir dir;
  write_job(dir, layout);
  kill_between_the_swaps(dir, layout);
  // What the killed job left but the lock files, which jobs take over.
  const auto files_left = [&] {
    testing::DirectorySnapshot files = testing::snapshot_directory(dir.path());
    std::erase_if(files, [](const auto& entry) {
      return entry.first == "." || entry.first.ends_with(".lock");
    });
    return files;
  };
  const testing::DirectorySnapshot killed = files_left();
  {
    // Another job writes the sorted file meanwhile (a job whose index it is).
    const LockFile other =
        LockFile::acquire(dir / "SORTED.DAT", "index file", {}, host_system_calls());
    const testing::JobRun refused = testing::run_job_in(dir.path());
    testing::expect_failure_report(refused, "File already open at address 0002:0004");
    EXPECT_EQ(refused.standard_error,
              "vuvudava: File already open: locking sorted file " + (dir / "SORTED.DAT").string() +
                  ": another job holds it, and " + (dir / "IDX.TXT.swap").string() +
                  ", left by a stopped job, says it goes with " + (dir / "IDX.TXT").string() +
                  "\n");
  }
  // Nothing changed, the record kept for the next job.
  EXPECT_EQ(testing::snapshot_changes(killed, files_left()), "");
  EXPECT_EQ(killed.count("IDX.TXT.swap"), 1u);

  const testing::JobRun run = testing::run_job_in(dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, put_in_place_note(dir, layout));
  EXPECT_EQ(testing::read_file(dir / "SORTED.DAT"), pair.sorted);
  expect_only_the_jobs_files(dir, layout);
}

struct TakenName {
  const char* name;
  std::function<void(const TempDir&)> plant;  // makes what holds the record's name
  const char* why;                            // what standard error says of it
  bool needs_root = false;
};

TEST(InterruptedSwaps, ARecordsNameHoldingAnythingButThisUsersRecordFailsTheJobAndIsKept) {
  const std::vector<TakenName> cases = {
      {"a file of the user's own",
       [](const TempDir& dir) { testing::write_file(dir / "IDX.TXT.swap", "my own notes\n"); },
       "is not a swap record"},
      {"a symbolic link",
       [](const TempDir& dir) {
         testing::write_file(dir / "KEPT.TXT", "kept\n");
         fs::create_symlink("KEPT.TXT", dir / "IDX.TXT.swap");
       },
       "is not a swap record that a job of this user left"},
      {"a file of two names",
       [](const TempDir& dir) {
         testing::write_file(dir / "KEPT.TXT", "kept\n");
         fs::create_hard_link(dir / "KEPT.TXT", dir / "IDX.TXT.swap");
       },
       "is not a swap record that a job of this user left"},
      {"a directory", [](const TempDir& dir) { fs::create_directory(dir / "IDX.TXT.swap"); },
       "is not a swap record that a job of this user left"},
      // A record whose paths another user chose: nothing in it is acted on.
      {"another user's record",
       [](const TempDir& dir) {
         const std::vector<SwapEntry> entries = {
             {"index file", dir / "IDX.TXT", dir / "IDX.TXT.new-1-0", true, 1, 1},
             {"sorted file", dir / "SORTED.DAT", dir / "SORTED.DAT.new-1-0", true, 2, 2}};
         testing::write_file(dir / "IDX.TXT.swap", swap_record_text(entries));
         testing::write_file(dir / "SORTED.DAT.new-1-0", "another user's records");
         ASSERT_EQ(::chown((dir / "IDX.TXT.swap").c_str(), 65534, 65534), 0);
       },
       "is not a swap record that a job of this user left", true},
  };
  for (const TakenName& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    TempDir dir;
    write_job(dir, layouts.front());
    c.plant(dir);
    const auto files = [&] {
      testing::DirectorySnapshot snapshot = testing::snapshot_directory(dir.path());
      snapshot.erase(".");
      return snapshot;
    };
    const testing::DirectorySnapshot before = files();

    for (const bool sorted : {false, true}) {
      const testing::JobRun run = testing::run_job_in(
          dir.path(), sorted ? options_with_sorted(layouts.front()) : JobOptions{});
      testing::expect_failure_report(run, "Bad file number at address 0002:0004");
      EXPECT_EQ(run.standard_error, "vuvudava: Bad file number: creating index file " +
                                        (dir / "IDX.TXT").string() + ": " +
                                        (dir / "IDX.TXT.swap").string() + " " + c.why +
                                        ", and that name is kept for the record of the files put "
                                        "in place with it\n");
      EXPECT_EQ(testing::snapshot_changes(before, files()), "");
    }
  }
}

TEST(InterruptedSwaps, AnUnfinishedRecordIsRemovedWithANote) {
  const PairJob& pair = pair_job();
  for (const std::string& left : {std::string(), std::string("vuvudava swap rec")}) {
    SCOPED_TRACE(left.empty() ? "an empty record" : "a record cut short");
    TempDir dir;
    write_job(dir, layouts.front());
    testing::write_file(dir / "IDX.TXT.swap", left);
    const testing::JobRun run = testing::run_job_in(dir.path());
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "vuvudava: note: " + (dir / "IDX.TXT.swap").string() +
                                      ": the unfinished record of a job stopped before it put its "
                                      "files in place, removed\n");
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), pair.job.index);
    EXPECT_EQ(testing::read_file(dir / "SORTED.DAT"), earlier_sorted);
    expect_only_the_jobs_files(dir, layouts.front());
  }
}

TEST(InterruptedSwaps, ARecordThatWouldReplaceAFileTheJobReadsFailsIt) {
  // A record whose other file is this job's input: a stopped job wrote it with
  // another control file.
  TempDir dir;
  write_job(dir, layouts.front());
  testing::write_file(dir / "DATA.DAT.new-999999-0", "records of another job");
  struct stat index {};
  struct stat staged {};
  ASSERT_EQ(::stat((dir / "IDX.TXT").c_str(), &index), 0);
  ASSERT_EQ(::stat((dir / "DATA.DAT.new-999999-0").c_str(), &staged), 0);
  const std::vector<SwapEntry> entries = {
      {"index file", dir / "IDX.TXT", dir / "IDX.TXT.new-999999-0", true, index.st_ino,
       static_cast<std::uint64_t>(index.st_size)},
      {"sorted file", dir / "DATA.DAT", dir / "DATA.DAT.new-999999-0", true, staged.st_ino,
       static_cast<std::uint64_t>(staged.st_size)}};
  testing::write_file(dir / "IDX.TXT.swap", swap_record_text(entries));
  const testing::DirectorySnapshot before = testing::snapshot_directory(dir.path());

  const testing::JobRun run = testing::run_job_in(dir.path());
  testing::expect_failure_report(run, "File already open at address 0002:0004");
  EXPECT_EQ(run.standard_error,
            "vuvudava: File already open: creating sorted file " + (dir / "DATA.DAT").string() +
                ": it is the input record file, and " + (dir / "IDX.TXT.swap").string() +
                ", left by a stopped job, says it goes with " + (dir / "IDX.TXT").string() + "\n");
  testing::DirectorySnapshot after = testing::snapshot_directory(dir.path());
  after.erase(".");
  testing::DirectorySnapshot expected = before;
  expected.erase(".");
  EXPECT_EQ(testing::snapshot_changes(expected, after), "");
}

}  // namespace
}  // namespace vuvudava
