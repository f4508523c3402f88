#include "job/job_mode.h"

namespace vuvudava {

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
  return mode;
}

}  // namespace vuvudava
