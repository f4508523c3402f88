// Jobs whose threads read the input's cached blocks before their turn: every
// answer the host can give such a try leaves the files, the screen, the
// diagnostic and the exit status those of a one-thread job; a try that finds
// the block cached saves the read in turn; and a read in turn that fails or
// ends short is met where one thread meets it, whatever was tried after it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job/job_mode.h"
#include "support/cached_input_calls.h"
#include "support/job_run.h"
#include "support/temp_dir.h"
#include "support/thread_counts.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::CachedInputCalls;
using testing::TempDir;
using Answer = CachedInputCalls::Answer;

// 128-byte records with a 4-byte key: a read block of 1 MiB holds 8,192.
constexpr std::size_t record_length = 128;
constexpr std::uint32_t records_in_block = 8192;
constexpr off_t block_bytes = off_t{1} << 20;

const char* const control_text =
    "DATA.DAT\r\n128\r\nIDX.TXT\r\n1\r\n4\r\nC\r\nA\r\n0\r\nA\r\n1\r\n";

// records records of varied keys; those in zeros are all zeros and those in
// deleted all 0xFA; extra bytes of a partial record after them.
Bytes input_records(std::uint32_t records, const std::vector<std::uint32_t>& zeros,
                    std::uint32_t deleted_every = 0, std::size_t extra = 0) {
  Bytes data(records * record_length + extra);
  for (std::uint32_t r = 1; r <= records; ++r) {
    std::uint8_t* const record = data.data() + (r - 1) * record_length;
    if (std::find(zeros.begin(), zeros.end(), r) != zeros.end()) continue;
    if (deleted_every != 0 && r % deleted_every == 0) {
      std::fill(record, record + record_length, std::uint8_t{0xFA});
      continue;
    }
    for (std::size_t i = 0; i < record_length; ++i) {
      record[i] = static_cast<std::uint8_t>('A' + (r * 7919 + i * 13) % 26);
    }
  }
  for (std::size_t i = 0; i < extra; ++i) data[records * record_length + i] = 'x';
  return data;
}

using Outcome = testing::JobOutcome;
using testing::last_row;

// A run in dir with no index or work file left by the one before.
Outcome run_in(const TempDir& dir, JobOptions options) {
  std::filesystem::remove(dir / "IDX.TXT");
  std::filesystem::remove(dir / "$$$.TMP");
  return testing::job_outcome_in(dir.path(), std::move(options));
}

struct Mode {
  const char* name;
  bool large;
  std::optional<std::int64_t> memory;
  // Whether its threads read the blocks themselves; else a thread of its own
  // reads ahead, in order, and nothing is tried.
  bool threads_read;
};

const std::vector<Mode> modes = {
    {"default mode", false, std::nullopt, false},
    {"--large", true, std::nullopt, true},
    // Runs written to the work file while the scan goes on.
    {"--large --memory=256K", true, std::int64_t{256} << 10, true},
};

JobOptions options_for(const Mode& mode, const testing::ThreadCount& threads, SystemCalls& calls) {
  JobOptions options;
  options.large = mode.large;
  options.memory = mode.memory;
  options.threads = threads.threads;
  options.system_calls = &calls;
  return options;
}

TEST(CachedReads, EveryAnswerToATryGivesTheOutcomeOfOneThread) {
  struct Input {
    const char* name;
    Bytes data;
  };
  const std::vector<Input> inputs = {
      // The end record is the last of the third block, which is read from
      // the cache; the look past it reads on from there.
      {"the end record last in a cached block, records after it",
       input_records(3 * records_in_block + 2, {3 * records_in_block})},
      // No end record: the file's end ends the input, in a last block that
      // a try finds short.
      {"the end of a file of part of a record", input_records(30000, {}, 0, 50)},
      {"deleted records and a zero record sorted as any other",
       input_records(30000, {5000, 30000}, 97)},
  };
  const std::vector<Answer> answers = {Answer::cached,       Answer::unsupported,
                                       Answer::unknown_call, Answer::unknown_flag,
                                       Answer::failed,       Answer::half};
  for (const Input& input : inputs) {
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", control_text);
    testing::write_file(dir / "DATA.DAT", input.data);
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(input.name) + ", " + mode.name);
      CachedInputCalls one_thread_calls("DATA.DAT", Answer::cached);
      const Outcome expected =
          run_in(dir, options_for(mode, testing::thread_counts().front(), one_thread_calls));
      ASSERT_EQ(expected.exit_status, 0) << expected.standard_error;
      // One thread reads in order and never tries.
      EXPECT_EQ(one_thread_calls.tries(), 0);
      for (const testing::ThreadCount& threads : testing::thread_counts()) {
        SCOPED_TRACE(threads.name);
        CachedInputCalls refused_calls("DATA.DAT", Answer::not_cached);
        EXPECT_EQ(run_in(dir, options_for(mode, threads, refused_calls)), expected);
        for (const Answer answer : answers) {
          SCOPED_TRACE(static_cast<int>(answer));
          CachedInputCalls calls("DATA.DAT", answer);
          EXPECT_EQ(run_in(dir, options_for(mode, threads, calls)), expected);
          if (answer != Answer::cached) {
            // Every block the try gave up on is read in turn, as ever.
            EXPECT_EQ(calls.reads(), refused_calls.reads());
          } else if (!mode.threads_read || threads.threads.value_or(available_processors()) == 1) {
            EXPECT_EQ(calls.tries(), 0);
          } else {
            EXPECT_GT(calls.tries_used(), 0);
            EXPECT_EQ(calls.reads(), refused_calls.reads() - calls.tries_used());
          }
        }
      }
    }
  }
}

TEST(CachedReads, AReadInTurnThatFailsIsMetWhereOneThreadMeetsItWhateverWasTriedAfterIt) {
  struct Case {
    const char* name;
    off_t position;              // where the read in turn fails
    int error;                   // its error; 0: it finds the end of the file
    const char* screen_message;  // the last row of the screen
    const char* diagnostic;      // how the diagnostic begins
  };
  const std::vector<Case> cases = {
      {"the second block's read fails", block_bytes, EIO, "Disk Media Error at address 0003:2001",
       "vuvudava: Disk Media Error: reading input record file "},
      {"the third block's read fails", 2 * block_bytes, EIO,
       "Disk Media Error at address 0003:4001",
       "vuvudava: Disk Media Error: reading input record file "},
      {"the file ends before the second block", block_bytes, 0,
       "Disk Media Error at address 0003:2001",
       "vuvudava: Disk Media Error: the input file changed while the job read it: "},
  };
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", control_text);
  testing::write_file(dir / "DATA.DAT", input_records(30000, {30000}));
  for (const Mode& mode : modes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      std::vector<Outcome> outcomes;
      for (const testing::ThreadCount& threads : testing::thread_counts()) {
        SCOPED_TRACE(threads.name);
        // Every block but the failing one is cached: the blocks after it are
        // read before its turn, and thrown away when it fails.
        CachedInputCalls calls("DATA.DAT", Answer::cached);
        calls.not_cached_at(c.position);
        calls.fail_read_at(c.position, c.error);
        const Outcome outcome = run_in(dir, options_for(mode, threads, calls));
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(last_row(outcome.screen), c.screen_message);
        EXPECT_EQ(outcome.standard_error.rfind(c.diagnostic, 0), 0u) << outcome.standard_error;
        if (mode.threads_read && threads.threads == 3u) {
          // Blocks of the failing read's round were read before their turn:
          // the one before it taken, the one after it thrown away.
          EXPECT_GT(calls.tries_used(), 0);
        }
        outcomes.push_back(outcome);
      }
      for (std::size_t i = 1; i < outcomes.size(); ++i) {
        EXPECT_TRUE(outcomes[i] == outcomes.front()) << testing::thread_counts()[i].name;
      }
    }
  }
}

}  // namespace
}  // namespace vuvudava
