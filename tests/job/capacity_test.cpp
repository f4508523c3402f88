/*
 * Tables of inputs and expected results pin down the arithmetic that sizes a job: how many entries
 * fit in memory, how many records a file is expected to hold, and how many digits an index line
 * needs. The default mode and --large have separate rules, and choose_job_mode turns a JobOptions
 * into the mode that selects between them. Results beyond a rule's range must arrive as a Failure
 * of kind overflow, not as a wrapped number.
 */
#include "job/capacity.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/failure.h"
#include "job/job_mode.h"

namespace vuvudava {
namespace {

// The rows fit q = (F - 4000) / (KL + 2): 20000 and 30 give 16000 / 32 = 500. A q below 1 or above
// the table's 999 gives 999. The lower bound is tested before rounding: 5000 and 1000 give 1000 /
// 1002, which would round to 1 but yields 999.
TEST(Capacity, FromFreeMemoryAndKeyLength) {
  struct Case {
    std::int64_t free_bytes;
    std::int32_t key_length;
    std::int32_t capacity;
  };
  const std::vector<Case> cases = {
      {20000, 30, 500},   // q = 500
      {10000, 50, 115},   // q = 115.38
      {4150, 98, 2},      // q = 1.5 rounds half away from zero
      {30000, 10, 999},   // q = 2166.7 is more than the table holds
      {65534, 12, 999},   // the default memory and the typical job
      {4001, 0, 999},     // q = 0.5: too little memory keeps 999
      {0, 10, 999},       // q negative
      {4014, 12, 1},      // q = 1 exactly
      {-1000, 10, 999},   // a negative reading wraps to 64536
      {5000, 998, 1},     // q = 1
      {5000, 1000, 999},  // q just below 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compute_capacity(c.free_bytes, c.key_length), c.capacity)
        << "F = " << c.free_bytes << ", KL = " << c.key_length;
  }
}

// Below a record length of 128 the estimate is size / RL - 128 / RL + 1, each quotient truncated;
// from 128 on it is the plain quotient. For 1000 and 10 that is 100 - 12 + 1 = 89. Nothing clamps
// it at zero, so an empty file of 1-byte records gives -128 + 1 = -127.
TEST(RecordCountEstimate, FromSizeAndRecordLength) {
  struct Case {
    std::uint64_t size;
    std::int32_t record_length;
    std::int32_t estimate;
  };
  const std::vector<Case> cases = {
      {1000, 10, 89},     // 100 - 12 + 1
      {1280, 64, 19},     // 20 - 2 + 1
      {12800, 128, 100},  // no adjustment from 128 on
      {12800, 100, 128},  // 128 - 1 + 1
      {127, 128, 0},
      {0, 10, -11},  // an empty file
      {0, 1, -127},
      {32767ull * 4096, 4096, 32767},
      {32767ull * 32767, 32767, 32767},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimate_record_count(c.size, c.record_length), c.estimate)
        << "size = " << c.size << ", RL = " << c.record_length;
  }
}

// Between 2^24 and 2^25 single precision holds only even integers. The odd 33,553,407 lies midway
// between two of them and goes to the one with the even significand, 33,553,408.
TEST(RecordCountEstimate, SingleRoundingOfTheSize) {
  // 33,553,407 bytes are 32,766.999 records of 1024, but the size rounds to
  // 33,553,408 in single precision, which is 32,767 records exactly.
  EXPECT_EQ(estimate_record_count(33553407, 1024), 32767);
  // 32767.99 records truncate to 32767.
  EXPECT_EQ(estimate_record_count(32767 * 128 + 127, 128), 32767);
}

// 32,768 records is the first count beyond a signed 16-bit integer. ADD_FAILURE does not leave the
// test, so the remaining sizes are still tried.
TEST(RecordCountEstimate, TooManyRecordsOverflow) {
  for (const auto& [size, length] : std::vector<std::pair<std::uint64_t, std::int32_t>>{
           {32768ull * 128, 128}, {1ull << 40, 1}, {32768ull * 32767, 32767}}) {
    try {
      estimate_record_count(size, length);
      ADD_FAILURE() << "no failure for size " << size;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::overflow);
    }
  }
}

// Here the limit is 2^32 records, and it applies to the quotient before the short-record
// adjustment: 2^32 bytes of 1-byte records overflow, although 2^32 - 127 would fit.
TEST(RecordCountEstimate, ExactInSixtyFourBits) {
  struct Case {
    std::uint64_t size;
    std::int32_t record_length;
    std::int64_t estimate;
  };
  const std::vector<Case> cases = {
      {1000, 10, 89},  // the same adjustment for short records
      {12800, 128, 100},
      {0, 1, -127},
      // Single precision would round 33,553,407 / 1,024 up to 32,767.
      {33553407, 1024, 32766},
      {40000ull * 100, 100, 40000},
      {(1ull << 32) * 128 - 1, 128, 4294967295},
      {(1ull << 32) - 1, 1, 4294967295 - 127},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exact_record_count_estimate(c.size, c.record_length), c.estimate)
        << "size = " << c.size << ", RL = " << c.record_length;
  }
  for (const auto& [size, length] : std::vector<std::pair<std::uint64_t, std::int32_t>>{
           {(1ull << 32) * 128, 128}, {1ull << 32, 1}, {~0ull, 32767}}) {
    try {
      exact_record_count_estimate(size, length);
      ADD_FAILURE() << "no failure for size " << size;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::overflow);
    }
  }
}

TEST(RecordCountEstimate, TheDefaultModesOverflowPointsToLarge) {
  JobOptions options;
  const JobMode mode = choose_job_mode(options);
  try {
    estimate_record_count(40000ull * 16, 16, mode);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::overflow);
    EXPECT_EQ(failure.context(),
              "estimating the record count: 32768 records or more; --large sorts such files");
  }
  options.large = true;
  // 128 / 16 = 8, so the adjustment is -8 + 1 = -7. The mode is chosen again because the one above
  // was made before large was set.
  EXPECT_EQ(estimate_record_count(40000ull * 16, 16, choose_job_mode(options)), 40000 - 7);
}

// The capacity is memory / (2 * entry length), rounded down but at least 1: 1000 / 12 gives 83,
// and 27 / 28 gives 1.
TEST(Capacity, TwoEntriesPerEntryOfMemory) {
  struct Case {
    std::int64_t memory;
    std::size_t entry_length;
    std::int64_t capacity;
  };
  const std::vector<Case> cases = {
      {std::int64_t{512} << 20, 14, 19173961},  // 536,870,912 / 28
      {std::int64_t{32} << 20, 14, 1198372},
      {1000, 6, 83},
      {27, 14, 1},  // less than two entries' worth is still one entry
      {1, 32771, 1},
      {std::int64_t{1} << 40, 4, std::int64_t{1} << 37},  // no cap of 999
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capacity_for_memory(c.memory, c.entry_length), c.capacity)
        << c.memory << " bytes, entries of " << c.entry_length;
  }
}

// With --large the width is the digit count of size / RL rounded up, and never below 6. The fourth
// row is 9,999,999 whole records and one more byte, so 10,000,000 records and 8 digits. The
// default mode stays at 6 whatever the size.
TEST(IndexLines, AsWideAsTheFilesRecordCount) {
  JobOptions options;
  options.large = true;
  const JobMode large = choose_job_mode(options);
  const JobMode default_mode = choose_job_mode({});
  struct Case {
    std::uint64_t size;
    std::int32_t record_length;
    std::size_t digits;
  };
  const std::vector<Case> cases = {
      {0, 1, 6},
      {999999, 1, 6},
      {1000000, 1, 7},
      {9999999 * 10ull + 1, 10, 8},  // a partial last record counts
      {4294967295ull, 1, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index_line_digits(c.size, c.record_length, large), c.digits) << c.size;
    EXPECT_EQ(index_line_digits(c.size, c.record_length, default_mode), 6u) << c.size;
  }
}

}  // namespace
}  // namespace vuvudava
