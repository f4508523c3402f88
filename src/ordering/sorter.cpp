#include "ordering/sorter.h"

namespace vuvudava {

Sorter::Sorter(std::size_t entry_length, std::int32_t capacity, SequentialOutput& merge_file,
               SortListener& listener)
    : table_(entry_length, capacity),
      capacity_(capacity),
      merge_file_(merge_file),
      listener_(listener) {}

std::span<std::uint8_t> Sorter::claim_entry_slot() {
  return table_.claim_slot();
}

void Sorter::insert_claimed_entry() {
  if (table_.insert_entry(capacity_)) spill_run();
}

void Sorter::spill_run() {
  listener_.show_spill_start();
  // The run is the held entries in ascending order, each exactly entry_length
  // bytes with nothing between; the merge reads them back as fixed slots.
  for (const std::uint16_t index : table_.order_positions()) {
    merge_file_.write(table_.entry(index));
  }
  table_.clear();
  spilled_ = true;
  ++runs_written_;
  listener_.show_spill_end();
}

}  // namespace vuvudava
