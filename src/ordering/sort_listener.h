#pragma once

namespace vuvudava {

// What the run spill and the merge show on the screen.
class SortListener {
 public:
  virtual ~SortListener() = default;
  virtual void show_spill_start() = 0;
  virtual void show_spill_end() = 0;
  virtual void show_merge_start() = 0;
};

}  // namespace vuvudava
