// InsertionOrdering, the ordered insertion: each entry goes to its place in the
// entry table as it arrives, and a full table is spilled as a run to the work
// file.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "files/sequential_output.h"
#include "ordering/entry_ordering.h"
#include "ordering/entry_table.h"
#include "ordering/sort_listener.h"
#include "ordering/work_file_checksums.h"

namespace vuvudava {

// The ordered insertion: entries are put in order as they arrive, and a full
// table is spilled as a run to the work file.
class InsertionOrdering final : public EntryOrdering {
 public:
  // Throws Failure out_of_string_space when the table cannot be allocated.
  InsertionOrdering(std::size_t entry_length, std::int32_t capacity, SequentialOutput& work_file,
                    SortListener& listener);

  // Room up to the entry that fills the table.
  std::span<std::uint8_t> claim_entry_places(std::size_t wanted) override;
  // Inserts the entries one by one; the last may fill the table and spill it.
  void insert_claimed_entries(std::size_t count) override;
  // From memory, or by merge when a run was spilled.
  void write_index(IndexSink& index) override;
  OrderingTally tally() const override;

  bool spilled() const { return runs_written_ != 0; }
  std::int32_t capacity() const { return capacity_; }
  EntryTable& table() { return table_; }
  const EntryTable& table() const { return table_; }
  SequentialOutput& work_file() { return work_file_; }
  SortListener& listener() { return listener_; }
  // The checksums of the slots written to the work file.
  SlotChecksums& written_slots() { return written_slots_; }

  // Writes the held entries as one run (the entry count is at least 1).
  void spill_run();

 private:
  EntryTable table_;
  std::int32_t capacity_;
  SequentialOutput& work_file_;
  SortListener& listener_;
  SlotChecksums written_slots_;
  // Runs written to the work file so far.
  std::int32_t runs_written_ = 0;
  std::optional<MergeStrategy> merge_;
};

}  // namespace vuvudava
