#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "fileio/sequential_output.h"
#include "keys/record_scan.h"
#include "ordering/entry_table.h"
#include "ordering/sort_listener.h"

namespace vuvudava {

// The in-memory side of the sort: entries are put in order as they arrive, and a
// full table is spilled as a run to the temporary merge file.
class Sorter final : public EntrySink {
 public:
  // Throws Failure out_of_string_space when the table cannot be allocated.
  Sorter(std::size_t entry_length, std::int32_t capacity, SequentialOutput& merge_file,
         SortListener& listener);

  std::span<std::uint8_t> claim_entry_slot() override;
  void insert_claimed_entry() override;

  bool spilled() const { return spilled_; }
  // Runs written to the temporary merge file so far.
  std::int32_t runs_written() const { return runs_written_; }
  std::int32_t capacity() const { return capacity_; }
  EntryTable& table() { return table_; }
  const EntryTable& table() const { return table_; }
  SequentialOutput& merge_file() { return merge_file_; }
  SortListener& listener() { return listener_; }

  // Writes the held entries as one run (the entry count is at least 1).
  void spill_run();

 private:
  EntryTable table_;
  std::int32_t capacity_;
  SequentialOutput& merge_file_;
  SortListener& listener_;
  bool spilled_ = false;
  std::int32_t runs_written_ = 0;
};

}  // namespace vuvudava
