#pragma once

#include <cstdint>
#include <string_view>

#include "job/job_options.h"
#include "keys/entry_format.h"
#include "ordering/entry_ordering.h"

namespace vuvudava {

// How the record count is estimated from the file size.
enum class CountEstimate : std::uint8_t {
  // In single precision, below 32,768 records.
  single_precision,
  // In exact 64-bit integers, below 2^32 records.
  exact,
};

// How the capacity follows from the memory figure.
enum class CapacityRule : std::uint8_t {
  // The free-memory formula, 1..999 entries.
  free_memory_formula,
  // memory \ (2 x entry length): the entries and a workspace as large.
  two_entries_per_entry,
};

// How wide the index lines are.
enum class IndexLineWidth : std::uint8_t {
  // Always 6 digits.
  six_digits,
  // 6 digits, or as many as the file's record count has when that is more.
  record_count_digits,
};

// Everything that differs between the default mode and --large, and --stable:
// chosen once from the command line before the job starts, and read by the
// set-up, the scan, the tables, the merge and the index writer.
struct JobMode {
  RecordNumberSuffix suffix;
  // The highest record number the scan can count to.
  std::uint32_t last_record_number = default_last_record_number;
  CountEstimate estimate = CountEstimate::single_precision;
  CapacityRule capacity = CapacityRule::free_memory_formula;
  IndexLineWidth index_width = IndexLineWidth::six_digits;
  OrderingMethod ordering = OrderingMethod::ordered_insertion;
  // The memory figure in bytes.
  std::int64_t memory = 65534;
  // Bytes for a window of records written to the sorted file.
  std::int64_t record_window_memory = std::int64_t{4} << 20;
  // Added to the diagnostic when a file is beyond this mode's limits.
  std::string_view beyond_limit_hint = {};
};

// The default mode's memory figure, and --large's.
inline constexpr std::int64_t default_memory = 65534;
inline constexpr std::int64_t default_large_memory = std::int64_t{512} << 20;

// The mode of options.
JobMode choose_job_mode(const JobOptions& options);

}  // namespace vuvudava
