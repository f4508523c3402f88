#include "job/capacity.h"

#include <gtest/gtest.h>

#include <vector>

#include "fileio/failure.h"

namespace vuvudava {
namespace {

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

TEST(RecordCountEstimate, SingleRoundingOfTheSize) {
  // 33,553,407 bytes are 32,766.999 records of 1024, but the size rounds to
  // 33,553,408 in single precision, which is 32,767 records exactly.
  EXPECT_EQ(estimate_record_count(33553407, 1024), 32767);
  // 32767.99 records truncate to 32767.
  EXPECT_EQ(estimate_record_count(32767 * 128 + 127, 128), 32767);
}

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

}  // namespace
}  // namespace vuvudava
