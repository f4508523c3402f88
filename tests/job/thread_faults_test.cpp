// Jobs at every thread count with a read of the input made to fail, a record
// whose entry cannot be built, or a signal: each is met where a one-thread job
// meets it, and nothing past the end-of-input record is ever reported, though
// threads read and build ahead of the scan.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/child_job.h"
#include "support/faulty_system_calls.h"
#include "support/job_run.h"
#include "support/temp_dir.h"
#include "support/thread_counts.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::FaultySystemCalls;
using testing::TempDir;

std::string lines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "\r\n";
  return text;
}

// What a run left, for comparing runs.
using Outcome = testing::JobOutcome;
using testing::last_row;

Outcome run_in(const TempDir& dir, JobOptions options) {
  return testing::job_outcome_in(dir.path(), std::move(options));
}

// 128-byte records with a 4-byte key: a read block of 1 MiB holds 8,192 of
// them in either mode. 8,194 records: the estimate is 8,194, so records 8,192
// to 8,194 may end the input. Record 8,192, the last of the first block, is
// all zeros and ends it; the two records after it, in the second block, hold
// data.
constexpr std::size_t record_length = 128;
constexpr std::uint32_t records_in_block = 8192;

Bytes records_with_end_at(std::uint32_t end_record, std::uint32_t records) {
  Bytes data(records * record_length);
  for (std::uint32_t r = 1; r <= records; ++r) {
    if (r == end_record) continue;
    std::uint8_t* const record = data.data() + (r - 1) * record_length;
    for (std::size_t i = 0; i < record_length; ++i) {
      record[i] = static_cast<std::uint8_t>('A' + (r * 7 + i * 13) % 26);
    }
  }
  return data;
}

struct ReadFaultCase {
  const char* name;
  std::uint32_t end_record;
  std::uint32_t records;
  int failing_read;            // the n-th read of DATA.DAT fails with EIO
  bool reported;               // whether the job fails with it
  const char* screen_message;  // the last row when reported
};

TEST(ThreadFaults, AReadFailureIsMetWhereTheScanNeedsItsBlockAndNeverAfterTheEnd) {
  const std::vector<ReadFaultCase> cases = {
      // The end record is the last of the first block: the second block is
      // read ahead (or, by one thread, only to look past the end record),
      // and its failure is never reported.
      {"the block after the end record", records_in_block, records_in_block + 2, 2, false, ""},
      // The read that finds the end of the file after the second block.
      {"the end of the file after the end record", records_in_block, records_in_block + 2, 3, false,
       ""},
      // The end record lies in the second block: its read fails where the
      // scan needs record 8,193 (0x2001) for the first time.
      {"the block before the end record", records_in_block + 2, records_in_block + 3, 2, true,
       "Disk Media Error at address 0003:2001"},
      {"the first block", records_in_block, records_in_block + 2, 1, true,
       "Disk Media Error at address 0003:0001"},
      // The second of three whole blocks, cached as much as the others: it is
      // still the second read, at every thread count.
      {"the second of three whole blocks", 3 * records_in_block, 3 * records_in_block, 2, true,
       "Disk Media Error at address 0003:2001"},
  };
  for (const bool large : {false, true}) {
    for (const ReadFaultCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (large ? ", --large" : ""));
      TempDir dir;
      testing::write_file(dir / "TRAVU.DAT",
                          lines({"DATA.DAT", "128", "IDX.TXT", "1", "4", "C", "A", "0", "A", "1"}));
      testing::write_file(dir / "DATA.DAT", records_with_end_at(c.end_record, c.records));
      std::vector<Outcome> outcomes;
      for (const testing::ThreadCount& threads : testing::thread_counts()) {
        SCOPED_TRACE(threads.name);
        FaultySystemCalls calls;
        calls.add({SystemCall::read, "DATA.DAT", c.failing_read, EIO});
        JobOptions options;
        options.large = large;
        options.threads = threads.threads;
        options.system_calls = &calls;
        const Outcome outcome = run_in(dir, options);
        EXPECT_EQ(calls.faults_met(), 1) << "the failing read was never made";
        if (c.reported) {
          EXPECT_EQ(outcome.exit_status, 1) << outcome.standard_error;
          EXPECT_EQ(last_row(outcome.screen), c.screen_message);
          EXPECT_EQ(outcome.standard_error.rfind("vuvudava: Disk Media Error: reading input record "
                                                 "file ",
                                                 0),
                    0u)
              << outcome.standard_error;
        } else {
          EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
          // The look past the end record met the failure too: no note.
          EXPECT_EQ(outcome.standard_error, "");
        }
        outcomes.push_back(outcome);
      }
      for (std::size_t i = 1; i < outcomes.size(); ++i) {
        EXPECT_TRUE(outcomes[i] == outcomes.front()) << testing::thread_counts()[i].name;
      }
    }
  }
}

// 64-byte records whose first byte is an O field of one byte, a key that only
// the byte 0 can give: a record with another byte there fails to build with
// "Illegal function call". 16,384 records fill a block; the data ends with
// record n, and record n - 3, all zeros, ends the input.
Bytes one_byte_float_records(std::uint32_t n, const std::set<std::uint32_t>& failing) {
  Bytes data(n * std::size_t{64});
  for (std::uint32_t r = 1; r <= n; ++r) {
    std::uint8_t* const record = data.data() + (r - 1) * std::size_t{64};
    if (r == n - 3) continue;
    record[0] = failing.count(r) != 0 ? 0x81 : 0x00;
    for (std::size_t i = 1; i < 64; ++i) record[i] = static_cast<std::uint8_t>('a' + (r + i) % 26);
  }
  return data;
}

TEST(ThreadFaults, AFailedBuildIsTheFirstFailingRecordInFileOrder) {
  struct Case {
    const char* name;
    std::set<std::uint32_t> failing;
    const char* last_row;      // "" when the job succeeds
    const char* progress_row;  // row 5 of the final screen
  };
  constexpr std::uint32_t records = 60000;
  const std::vector<Case> cases = {
      // Threads build other blocks at once; the earliest record fails the job.
      {"failures in four blocks",
       {50001, 20000, 16385, 3000},
       "Illegal function call at address 0003:0BB8",
       "    SORTING THROUGH RECORD NUMBER:  3000"},
      {"the first record of a later block",
       {32769, 59000},
       "Illegal function call at address 0003:8001",
       "    SORTING THROUGH RECORD NUMBER:  32760"},
      // Record 59,999 lies past the end record, 59,997: never built.
      {"only past the end record", {59999}, "", "    SORTING THROUGH RECORD NUMBER:  59990"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", lines({"DATA.DAT", "64", "IDX.TXT", "1", "1", "O", "A",
                                                  "2", "15", "C", "D", "0", "A", "1"}));
    testing::write_file(dir / "DATA.DAT", one_byte_float_records(records, c.failing));
    std::vector<Outcome> outcomes;
    // At the default memory, and at one that spills runs of 26,214 entries
    // before some of the failures.
    for (const std::int64_t memory : {std::int64_t{512} << 20, std::int64_t{1} << 20}) {
      for (const testing::ThreadCount& threads : testing::thread_counts()) {
        SCOPED_TRACE(std::string(threads.name) + " at " + std::to_string(memory));
        JobOptions options;
        options.large = true;
        options.memory = memory;
        options.threads = threads.threads;
        const Outcome outcome = run_in(dir, options);
        const std::vector<std::string> rows = testing::text_rows(outcome.screen);
        ASSERT_GE(rows.size(), 5u) << outcome.screen;
        EXPECT_EQ(rows[4], c.progress_row);
        if (std::string_view(c.last_row).empty()) {
          EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
        } else {
          EXPECT_EQ(outcome.exit_status, 1);
          EXPECT_EQ(last_row(outcome.screen), c.last_row);
        }
        outcomes.push_back(outcome);
      }
      // The same at every thread count, the runs spilled before the failure
      // included.
      for (std::size_t i = 1; i < outcomes.size(); ++i) {
        EXPECT_TRUE(outcomes[i] == outcomes.front()) << testing::thread_counts()[i].name;
      }
      outcomes.clear();
    }
  }
}

TEST(ThreadFaults, AnInterruptedThreadedScanEndsAsAOneThreadScanDoes) {
  if (!testing::forked_jobs_see_signals) GTEST_SKIP() << "signals do not reach a forked job here";
  // 300,000 records of 48 bytes, the end record after them: a block holds
  // 21,845 records. The job is paused at its first read and signalled: one
  // thread stops before its next block of records, after record 1, which it
  // takes from the first block on its own; threads stop at the block the next
  // thread read meanwhile, the second.
  const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT",
                      lines({"DATA.DAT", "48", "IDX.TXT", "1", "40", "C", "A", "0", "A", "1"}));
  Bytes data(300001 * std::size_t{48}, 0);
  for (std::size_t i = 0; i < 300000 * std::size_t{48}; ++i) {
    data[i] = static_cast<std::uint8_t>('A' + i * 7 % 26);
  }
  testing::write_file(dir / "DATA.DAT", data);
  for (const testing::ThreadCount& threads : testing::thread_counts()) {
    SCOPED_TRACE(threads.name);
    testing::write_file(dir / "IDX.TXT", earlier_index);
    JobOptions options;
    options.large = true;
    options.threads = threads.threads;
    testing::ChildJob child(dir.path(), {SystemCall::read, "DATA.DAT", 1}, options);
    ASSERT_TRUE(child.wait_for_pause());
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    EXPECT_EQ(child.wait(), 128 + SIGTERM);
    const char* const record = threads.threads == 1u ? "2" : "21846";
    EXPECT_EQ(child.standard_error(), std::string("vuvudava: interrupted by signal 15 (") +
                                          ::strsignal(SIGTERM) + ") while sorting record " +
                                          record + "; the index file was left as it was\n");
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
    EXPECT_EQ(testing::file_names(dir.path()),
              (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"}));
  }
}

}  // namespace
}  // namespace vuvudava
