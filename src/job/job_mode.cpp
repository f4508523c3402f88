// The choice of a job's mode from its options, the threads it uses for each
// ordering, and the scan's read block size.

#include "job/job_mode.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace vuvudava {

unsigned available_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t JobMode::input_block_bytes(std::int32_t record_length) const {
  if (!whole_record_blocks || record_length < 1) return input_block_bytes_at_most;
  const auto length = static_cast<std::size_t>(record_length);
  return std::max<std::size_t>(1, input_block_bytes_at_most / length) * length;
}

JobMode choose_job_mode(const JobOptions& options) {
  const SuffixOrder order =
      options.stable ? SuffixOrder::high_byte_first : SuffixOrder::low_byte_first;
  JobMode mode;
  if (options.large) {
    mode.suffix = {4, order};
    mode.last_record_number = UINT32_MAX;
    mode.estimate = CountEstimate::exact;
    mode.capacity = CapacityRule::two_entries_per_entry;
    mode.index_width = IndexLineWidth::record_count_digits;
    mode.ordering = OrderingMethod::gather_and_sort;
    mode.memory = options.memory.value_or(default_large_memory);
    // The sorted file is written once the sort's memory is given back, and
    // takes no more than it had.
    mode.record_window_memory = mode.memory;
  } else {
    mode.suffix = {2, order};
    mode.memory = options.memory.value_or(default_memory);
    mode.beyond_limit_hint = "; --large sorts such files";
  }
  const unsigned threads = std::max(1u, options.threads.value_or(available_processors()));
  mode.sorted_file_threads = threads;
  if (mode.ordering == OrderingMethod::gather_and_sort) {
    // The threads read a block each and share the gathering sort's work; its
    // one-thread form reads the same blocks.
    mode.work_threads = threads;
    mode.whole_record_blocks = true;
    // With threads, a full run is sorted and written on threads of its own
    // while the scan's threads fill the next: as many as the job has, since
    // the scan's threads spend much of their time reading and waiting for
    // their turn, and a scan that has filled its run waits for the sort.
    if (threads > 1) mode.spill_threads = threads;
  } else if (threads > 1) {
    // The ordered insertion takes one entry after the other: a reader thread
    // keeps the next blocks ready meanwhile.
    mode.read_ahead_blocks = read_ahead_blocks_with_threads;
  }
  return mode;
}

}  // namespace vuvudava
