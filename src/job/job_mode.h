// JobMode: everything that differs between the default mode, --large and
// --stable, chosen once from the command line and read by the set-up, the
// scan, the ordering, the merge and the index writer.

#pragma once

#include <cstdint>
#include <string_view>

#include "job/job_options.h"
#include "keys/record_number_suffix.h"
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
  // The threads that read the input and build, sort and merge the entries
  // (1: everything on the job's own thread); and blocks of the input that a
  // reader thread keeps ready ahead of the scan (0: the scan's own threads
  // read them).
  unsigned work_threads = 1;
  std::size_t read_ahead_blocks = 0;
  // The threads that sort and write a gathering sort's full run while the
  // scan fills the next (0: the scan waits for it).
  unsigned spill_threads = 0;
  // The threads that gather the sorted file's records.
  unsigned sorted_file_threads = 1;
  // Whether the scan's read blocks hold whole records (as many as fit in a
  // block), so that each thread can take a block of its own.
  bool whole_record_blocks = false;

  // The size of the scan's read blocks for records of record_length bytes.
  std::size_t input_block_bytes(std::int32_t record_length) const;
};

// The default mode's memory figure, and --large's.
inline constexpr std::int64_t default_memory = 65534;
inline constexpr std::int64_t default_large_memory = std::int64_t{512} << 20;

// The scan's read block, and the blocks a reader thread keeps ready ahead of
// the ordered insertion when there are threads to spare: enough to cover a
// spill or a slow block without holding much memory.
inline constexpr std::size_t input_block_bytes_at_most = std::size_t{1} << 20;
inline constexpr std::size_t read_ahead_blocks_with_threads = 3;

// The processors the program may run on (its affinity), at least 1.
unsigned available_processors();

// The mode of options.
JobMode choose_job_mode(const JobOptions& options);

}  // namespace vuvudava
