// The input record file changed under a running job: cut short, grown or
// written in place during the scan, the merge or the gathering of the sorted
// file's records, in both modes and at every thread count, or said to have
// changed by the host alone. The job fails with "Disk Media Error" and says how
// the file changed, the same for every thread count, and keeps the earlier
// index and sorted file byte for byte: it never writes an index or sorted file
// of records the file no longer holds, or never held.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/changing_file_calls.h"
#include "support/child_job.h"
#include "support/faulty_system_calls.h"
#include "support/job_run.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"
#include "support/thread_counts.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ChangingFileCalls;
using testing::FaultySystemCalls;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");
const Bytes earlier_sorted = testing::to_bytes("the earlier sorted records");

// The input's modification time at set-up: 2001-09-09 01:46:40 UTC, so that
// any write during the job gives it another.
constexpr time_t set_up_time = 1000000000;
const std::string set_up_time_text = "2001-09-09 01:46:40.000000000 UTC";

// 30,000 records of 48 bytes and the end record: 1,440,048 bytes, two read
// blocks in either mode (the second read at byte 1,048,576, or 1,048,560 under
// --large, where blocks hold whole records). Record 21,846 (0x5556) is the
// first the scan takes from the second block; the end record is 30,001
// (0x7531).
const testing::SampleJob& sample_job() {
  static const testing::SampleJob job = testing::make_sample_job({30000, 40});
  return job;
}
constexpr std::uintmax_t input_size = 1440048;

struct Mode {
  const char* name;
  bool large;
};
// Both merge runs: 31 in the default mode, three of 11,915 entries at 1 MiB
// under --large. A window of the sorted file holds all 30,000 records by
// default; under --large at 1 MiB two windows share the memory, 8,192
// records each, the first four of them an eighth, an eighth, a quarter and a
// half of that: the first window ends at line 1,024 (0x0400), the second at
// 2,048 (0x0800).
constexpr std::array<Mode, 2> modes = {Mode{"default mode", false}, Mode{"--large", true}};

void set_modification_time(const fs::path& path, time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Changes made on the disk while the job stands at a call.
void cut_to(const fs::path& path, std::uintmax_t bytes) {
  fs::resize_file(path, bytes);
}
void grow_by(const fs::path& path, std::size_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string more(bytes, 'Z');
  EXPECT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  ::close(fd);
}
void write_in_place(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, "Q", 1, 0), 1);
  ::close(fd);
}

// Where the change is made: the calls of the job, a filter that makes real
// changes at chosen calls (faults) in front of one that tells changes the disk
// never saw (told).
struct Seams {
  FaultySystemCalls faults;
  ChangingFileCalls told{"DATA.DAT", faults};
  int changes_met() const { return faults.faults_met() + told.changes_seen(); }
};

// A run's outcome, with the times on standard error left out: a change made
// on the disk gives the file the time of the run.
struct Outcome {
  int exit_status = -1;
  std::string screen;
  std::string standard_error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::string without_times(const std::string& text) {
  static const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{9} UTC)");
  return std::regex_replace(text, time, "<time>");
}

// The job's files as at set-up: the control file, the input, the earlier
// index and sorted file, nothing else.
struct JobFiles {
  std::string control;
  Bytes data;
};

void set_up(const TempDir& dir, const JobFiles& job) {
  // The input is written over, not made anew: it stays the same file.
  for (const std::string& name : testing::file_names(dir.path())) {
    if (name != "DATA.DAT") fs::remove_all(dir / name);
  }
  testing::write_file(dir / "TRAVU.DAT", job.control);
  const Bytes& data = job.data;
  testing::write_file(dir / "DATA.DAT", data);
  set_modification_time(dir / "DATA.DAT", set_up_time, 0);
  testing::write_file(dir / "IDX.TXT", earlier_index);
  testing::write_file(dir / "SORTED.DAT", earlier_sorted);
}

struct Expected {
  const char* screen;  // the failure report on the screen's last row
  // What the standard-error line says after "...: <host path>: ", in that
  // order (the rest of a line may hold a time or a mode's block size).
  std::vector<std::string> how;
};

// Runs the job in dir at every thread count, each time on the input as at
// set-up with the change arm() makes, and expects the change reported
// as expected, the earlier files kept, and the same outcome every time.
void expect_change_reported(const TempDir& dir, const JobFiles& job, JobOptions options,
                            const std::function<void(Seams&, const fs::path&)>& arm,
                            const Expected& expected) {
  const fs::path input = dir / "DATA.DAT";
  std::vector<Outcome> outcomes;
  for (const testing::ThreadCount& threads : testing::thread_counts()) {
    SCOPED_TRACE(threads.name);
    set_up(dir, job);
    Seams seams;
    arm(seams, input);
    options.threads = threads.threads;
    options.system_calls = &seams.told;
    const testing::JobRun run = testing::run_job_in(dir.path(), options);

    EXPECT_EQ(seams.changes_met(), 1) << "the change was never made";
    testing::expect_failure_report(run, expected.screen);
    const std::string prefix =
        "vuvudava: Disk Media Error: the input file changed while the "
        "job read it: " +
        input.string() + ": ";
    ASSERT_EQ(run.standard_error.rfind(prefix, 0), 0u) << run.standard_error;
    std::size_t at = prefix.size();
    for (const std::string& words : expected.how) {
      const std::size_t found = run.standard_error.find(words, at);
      ASSERT_NE(found, std::string::npos) << "no \"" << words << "\" in " << run.standard_error;
      at = found + words.size();
    }
    EXPECT_EQ(run.standard_error.find("Bad index file"), std::string::npos);

    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
    EXPECT_EQ(testing::read_file(dir / "SORTED.DAT"), earlier_sorted);
    EXPECT_EQ(testing::file_names(dir.path()),
              (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "SORTED.DAT", "$$$.TMP"}));
    outcomes.push_back({run.exit_status, run.screen, without_times(run.standard_error)});
  }
  for (std::size_t i = 1; i < outcomes.size(); ++i) {
    EXPECT_TRUE(outcomes[i] == outcomes.front()) << testing::thread_counts()[i].name << ":\n"
                                                 << outcomes[i].standard_error << "\nagainst\n"
                                                 << outcomes.front().standard_error;
  }
}

struct ChangeCase {
  const char* name;
  bool sorted;  // the job writes SORTED.DAT too
  std::function<void(Seams&, const fs::path& input)> arm;
  // The last row of the screen in the default mode and under --large.
  std::array<const char*, 2> screen;
  std::vector<std::string> how;
};

// The change made before the n-th call of a kind on a file reaches the host.
std::function<void(Seams&, const fs::path&)> at_call(SystemCall call, const char* file, int nth,
                                                     std::function<void(const fs::path&)> change) {
  return [=](Seams& seams, const fs::path& input) {
    seams.faults.add({call, file, nth, 0, [=] { change(input); }});
  };
}

const std::string ends_before =
    ": the file ends before the 1440048 bytes it held when the job began";
const std::string holds_more =
    ": the file holds more than the 1440048 bytes it held when the job began";
const std::string time_changed = "its modification time went from " + set_up_time_text + " to ";

void run_cases(const std::vector<ChangeCase>& cases) {
  for (const Mode& mode : modes) {
    for (const ChangeCase& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + ", " + c.name);
      TempDir dir;
      JobOptions options;
      if (mode.large) {
        options.large = true;
        options.memory = 1 << 20;
      }
      if (c.sorted) options.sorted_file = "SORTED.DAT";
      expect_change_reported(dir, {sample_job().control, sample_job().data}, options, c.arm,
                             {c.screen[mode.large ? 1 : 0], c.how});
    }
  }
}

TEST(InputChanges, DuringTheScan) {
  // The second read of the input is that of its second block; the first
  // record the scan takes from it is 21,846 (0x5556).
  const std::array<const char*, 2> second_block = {"Disk Media Error at address 0003:5556",
                                                   "Disk Media Error at address 0003:5556"};
  const std::array<const char*, 2> after_scan = {"Disk Media Error at address 0003:7531",
                                                 "Disk Media Error at address 0003:7531"};
  run_cases({
      {"emptied before the first read",
       false,
       at_call(SystemCall::read, "DATA.DAT", 1, [](const fs::path& p) { cut_to(p, 0); }),
       {"Disk Media Error at address 0003:0001", "Disk Media Error at address 0003:0001"},
       {" bytes at byte 0 found 0" + ends_before}},
      {"cut within its second block",
       false,
       at_call(SystemCall::read, "DATA.DAT", 2, [](const fs::path& p) { cut_to(p, 1200000); }),
       second_block,
       {"a read of ", ends_before}},
      {"cut at the end of its first block",
       false,
       at_call(SystemCall::read, "DATA.DAT", 2, [](const fs::path& p) { cut_to(p, 1048560); }),
       second_block,
       {"a read of ", ends_before}},
      {"grown before its second block is read",
       false,
       at_call(SystemCall::read, "DATA.DAT", 2, [](const fs::path& p) { grow_by(p, 4800); }),
       second_block,
       {"a read of ", holds_more}},
      // The index would list records the set-up never counted: not "Bad
      // index file" when the sorted file reads it back.
      {"grown before its second block is read, with a sorted file",
       true,
       at_call(SystemCall::read, "DATA.DAT", 2, [](const fs::path& p) { grow_by(p, 4800); }),
       second_block,
       {"a read of ", holds_more}},
      // Nothing a read sees: the check after the scan finds it.
      {"written in place while it is scanned",
       false,
       at_call(SystemCall::read, "DATA.DAT", 2, write_in_place),
       after_scan,
       {time_changed}},
      {"ending early by the host's word",
       false,
       [](Seams& seams, const fs::path&) { seams.told.end_file_at_read(2); },
       second_block,
       {" found 0" + ends_before}},
  });
}

TEST(InputChanges, DuringTheMerge) {
  // The merge's first read of the work file; the input is not read again,
  // and the job's last look at it, before the index takes its place, finds
  // the change.
  const std::array<const char*, 2> closing = {"Disk Media Error at address 0006:0000",
                                              "Disk Media Error at address 0006:0000"};
  run_cases({
      {"cut to half",
       false,
       at_call(SystemCall::pread, "$$$.TMP", 1,
               [](const fs::path& p) { cut_to(p, input_size / 2); }),
       closing,
       {"its size went from 1440048 to 720024 bytes; " + time_changed}},
      {"grown",
       false,
       at_call(SystemCall::pread, "$$$.TMP", 1, [](const fs::path& p) { grow_by(p, 4800); }),
       closing,
       {"its size went from 1440048 to 1444848 bytes; " + time_changed}},
      {"written in place",
       false,
       at_call(SystemCall::pread, "$$$.TMP", 1, write_in_place),
       closing,
       {time_changed}},
  });
}

TEST(InputChanges, WhileTheSortedFileGathersItsRecords) {
  // The first read by offset of the input is the first of the sorted file's
  // first window.
  const std::array<const char*, 2> first_window = {"Disk Media Error at address 0007:7530",
                                                   "Disk Media Error at address 0007:0400"};
  const std::array<const char*, 2> last_record = {"Disk Media Error at address 0007:7530",
                                                  "Disk Media Error at address 0007:7530"};
  run_cases({
      // Cut as the index is first read back, before the first window's
      // pieces are read on any thread: a cut made while the pieces' reads
      // are under way may come before one read and after another, at two
      // threads as at one.
      {"cut to half",
       true,
       [](Seams& seams, const fs::path& input) {
         seams.faults.add({SystemCall::pread, "", 1, 0, [=] { cut_to(input, input_size / 2); },
                           testing::unnamed_file_mask, testing::unnamed_file_value});
       },
       first_window,
       {"a read of ", ends_before}},
      // No read reaches past the last record, 30,000: the check after it
      // finds the change, and the index is never blamed.
      {"grown",
       true,
       at_call(SystemCall::pread, "DATA.DAT", 1, [](const fs::path& p) { grow_by(p, 4800); }),
       last_record,
       {"its size went from 1440048 to 1444848 bytes; " + time_changed}},
      {"written in place",
       true,
       at_call(SystemCall::pread, "DATA.DAT", 1, write_in_place),
       last_record,
       {time_changed}},
      // The file stays cut short: the threads that read the window's pieces
      // see its end in whatever order they come, and the lowest piece's
      // read is the one reported.
      {"ending early by the host's word",
       true,
       // The scan's reads are the first three: two blocks and the end.
       [](Seams& seams, const fs::path&) { seams.told.end_file_from_read(4); },
       first_window,
       {" found 0" + ends_before}},
  });
}

TEST(InputChanges, CutShortInALaterWindowOfTheSortedFile) {
  // Under --large at 1 MiB the first windows, of 1,024 records each, are
  // gathered in one piece, two reads of it: the third read by offset is the
  // first of the second window, which ends at line 2,048 (0x0800). The file
  // ends there at every thread count, the first window's records already
  // gathered.
  TempDir dir;
  JobOptions options;
  options.large = true;
  options.memory = 1 << 20;
  options.sorted_file = "SORTED.DAT";
  const std::function<void(Seams&, const fs::path&)> arms[] = {
      at_call(SystemCall::pread, "DATA.DAT", 3,
              [](const fs::path& p) { cut_to(p, input_size / 2); }),
      at_call(SystemCall::pread, "DATA.DAT", 3, [](const fs::path& p) { cut_to(p, 0); }),
      // The scan's reads are the first three: two blocks and the end.
      [](Seams& seams, const fs::path&) { seams.told.end_file_from_read(6); },
  };
  for (const auto& arm : arms) {
    expect_change_reported(dir, {sample_job().control, sample_job().data}, options, arm,
                           {"Disk Media Error at address 0007:0800", {"a read of ", ends_before}});
  }
}

TEST(InputChanges, ToldByTheHostAtEachCheck) {
  // The first fstat of the input is the one at its open; then come the check
  // after the scan, the one after the sorted file's last record (with one),
  // and the last before the index takes its place.
  auto told_at = [](int nth, std::function<void(struct stat&)> change) {
    return [=](Seams& seams, const fs::path&) { seams.told.change_status_at_fstat(nth, change); };
  };
  const auto another_inode = [](struct stat& status) { status.st_ino += 1; };
  const auto a_nanosecond_later = [](struct stat& status) { status.st_mtim.tv_nsec += 1; };
  const auto shorter = [](struct stat& status) { status.st_size -= 48; };
  const std::array<const char*, 2> after_scan = {"Disk Media Error at address 0003:7531",
                                                 "Disk Media Error at address 0003:7531"};
  const std::array<const char*, 2> after_sorted = {"Disk Media Error at address 0007:7530",
                                                   "Disk Media Error at address 0007:7530"};
  const std::array<const char*, 2> closing = {"Disk Media Error at address 0006:0000",
                                              "Disk Media Error at address 0006:0000"};
  run_cases({
      {"another file after the scan",
       false,
       told_at(2, another_inode),
       after_scan,
       {"it is another file (device ", ", inode ", ", not device "}},
      {"a nanosecond later after the scan",
       false,
       told_at(2, a_nanosecond_later),
       after_scan,
       {"its modification time went from " + set_up_time_text +
        " to 2001-09-09 01:46:40.000000001 UTC"}},
      {"shorter at the end",
       false,
       told_at(3, shorter),
       closing,
       {"its size went from 1440048 to 1440000 bytes"}},
      {"shorter after the sorted file's last record",
       true,
       told_at(3, shorter),
       after_sorted,
       {"its size went from 1440048 to 1440000 bytes"}},
      {"shorter at the end, with a sorted file",
       true,
       told_at(4, shorter),
       closing,
       {"its size went from 1440048 to 1440000 bytes"}},
  });
}

// 128-byte records, 8,192 to a read block in either mode; record 8,192, the
// last of the first block, is all zeros and ends the input, and the two
// records after it, in the second block, hold data.
Bytes records_ending_a_block() {
  constexpr std::size_t length = 128;
  Bytes data(8194 * length);
  for (std::size_t r = 1; r <= 8194; ++r) {
    if (r == 8192) continue;
    for (std::size_t i = 0; i < length; ++i) {
      data[(r - 1) * length + i] = static_cast<std::uint8_t>('A' + (r * 7 + i * 13) % 26);
    }
  }
  return data;
}

TEST(InputChanges, FoundByTheLookPastTheEndRecord) {
  // The block after the end record is read only to look for data after it
  // (or ahead, by the threads). A refused read there changes nothing of the
  // job; a file that ends there, short of its size at set-up, fails it where
  // the scan ended, at every thread count.
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    TempDir dir;
    JobOptions options;
    options.large = mode.large;
    const JobFiles job = {"DATA.DAT\r\n128\r\nIDX.TXT\r\n1\r\n4\r\nC\r\nA\r\n0\r\nA\r\n1\r\n",
                          records_ending_a_block()};
    const std::function<void(Seams&, const fs::path&)> arms[] = {
        [](Seams& seams, const fs::path&) { seams.told.end_file_at_read(2); },
        at_call(SystemCall::read, "DATA.DAT", 2, [](const fs::path& p) { cut_to(p, 1048576); }),
    };
    for (const auto& arm : arms) {
      expect_change_reported(
          dir, job, options, arm,
          {"Disk Media Error at address 0003:2000",
           {"a read of ",
            " found 0: the file ends before the 1048832 bytes it held when the job "
            "began"}});
    }
  }
}

TEST(InputChanges, AFileAsLongAsAtSetUpWithAPartialLastRecordSortsAsBefore) {
  // No end record, and a last record of 20 of its 48 bytes: it is read with
  // zeros for the rest, by the scan and for the sorted file, and the read
  // that ends at the file's end is no change.
  constexpr std::size_t length = 48;
  Bytes data = sample_job().data;
  data.resize(data.size() - length);  // the end record
  const std::size_t records = data.size() / length;
  for (std::size_t i = 0; i < 20; ++i) data.push_back(static_cast<std::uint8_t>('M' + i % 3));
  // The records as the job reads them, sorted by their 40-byte keys, ties by
  // record number.
  std::vector<std::pair<Bytes, std::size_t>> keyed;
  for (std::size_t r = 1; r <= records + 1; ++r) {
    Bytes record(length, 0);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>((r - 1) * length),
                std::min(length, data.size() - (r - 1) * length), record.begin());
    keyed.emplace_back(std::move(record), r);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.begin() + 40, b.first.begin(),
                                        b.first.begin() + 40);
  });
  Bytes index;
  Bytes sorted;
  for (const auto& [record, number] : keyed) {
    char line[16];
    std::snprintf(line, sizeof line, "%06zu\r\n", number);
    index.insert(index.end(), line, line + 8);
    sorted.insert(sorted.end(), record.begin(), record.end());
  }
  index.push_back(0x1A);
  while (index.size() % 128 != 0) index.push_back(0x1A);

  for (const Mode& mode : modes) {
    for (const testing::ThreadCount& threads : testing::thread_counts()) {
      SCOPED_TRACE(std::string(mode.name) + ", " + threads.name);
      TempDir dir;
      set_up(dir, {sample_job().control, data});
      JobOptions options;
      options.large = mode.large;
      options.threads = threads.threads;
      options.sorted_file = "SORTED.DAT";
      const testing::JobRun run = testing::run_job_in(dir.path(), options);
      EXPECT_EQ(run.exit_status, 0) << run.standard_error;
      EXPECT_EQ(run.standard_error.find("changed"), std::string::npos) << run.standard_error;
      EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), index);
      EXPECT_EQ(testing::read_file(dir / "SORTED.DAT"), sorted);
    }
  }
}

// Runs the job of options in dir in another process, cuts its input to
// 720,000 bytes by a real truncate while the job stands at pause_at, and
// expects the change reported (on the screen as screen, when given) and both
// earlier files kept.
void expect_cut_by_another_process(const TempDir& dir, const JobOptions& options,
                                   const FaultySystemCalls::Fault& pause_at,
                                   const char* screen = nullptr) {
  testing::ChildJob child(dir.path(), pause_at, options);
  ASSERT_TRUE(child.wait_for_pause());
  ASSERT_EQ(::truncate((dir / "DATA.DAT").c_str(), 720000), 0);
  child.resume();
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(child.standard_error().rfind("vuvudava: Disk Media Error: the input file changed "
                                         "while the job read it: " +
                                             (dir / "DATA.DAT").string() + ": a read of ",
                                         0),
            0u)
      << child.standard_error();
  if (screen != nullptr) {
    EXPECT_NE(child.screen().find(screen), std::string::npos) << child.screen();
  }
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
  EXPECT_EQ(testing::read_file(dir / "SORTED.DAT"), earlier_sorted);
}

TEST(InputChanges, CutByAnotherProcessWhileTheSortedFileGathersItsRecords) {
  // A real truncate, by this process, while the job in another process stands
  // at a read of the sorted file's records: the first of the one window by
  // default, the first of the second window under --large at 1 MiB. No read
  // of the input maps it: the reads that follow find it short, and the job
  // fails where the window ends.
  struct Case {
    const char* name;
    bool large;
    int nth_read;
    const char* screen;
  };
  const Case cases[] = {
      {"default mode", false, 1, "Disk Media Error at address 0007:7530"},
      {"--large", true, 3, "Disk Media Error at address 0007:0800"},
  };
  for (const Case& c : cases) {
    for (const testing::ThreadCount& threads : testing::thread_counts()) {
      SCOPED_TRACE(std::string(c.name) + ", " + threads.name);
      TempDir dir;
      set_up(dir, {sample_job().control, sample_job().data});
      JobOptions options;
      if (c.large) {
        options.large = true;
        options.memory = 1 << 20;
      }
      options.threads = threads.threads;
      options.sorted_file = "SORTED.DAT";
      expect_cut_by_another_process(dir, options, {SystemCall::pread, "DATA.DAT", c.nth_read},
                                    c.screen);
    }
  }
}

TEST(InputChanges, CutByAnotherProcessBetweenTheScanAndTheMerge) {
  // A real truncate, by this process, of the file a job in another process
  // has scanned: the job stands at its first read of the work file meanwhile.
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    TempDir dir;
    set_up(dir, {sample_job().control, sample_job().data});
    JobOptions options;
    if (mode.large) {
      options.large = true;
      options.memory = 1 << 20;
    }
    options.sorted_file = "SORTED.DAT";
    expect_cut_by_another_process(dir, options, {SystemCall::pread, "$$$.TMP", 1});
  }
}

}  // namespace
}  // namespace vuvudava
