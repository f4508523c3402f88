// SortListener: what the run spill, the merge and the writing from memory
// show on the screen.

#pragma once

#include <cstdint>

namespace vuvudava {

// What the run spill, the merge and the writing from memory show on the screen.
class SortListener {
 public:
  virtual ~SortListener() = default;
  virtual void show_spill_start() = 0;
  virtual void show_spill_end() = 0;
  virtual void show_merge_start() = 0;
  // Before the index file is written from memory: the entries sorted.
  virtual void show_count_message(std::int64_t entry_count) = 0;
};

}  // namespace vuvudava
