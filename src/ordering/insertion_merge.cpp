// The last spill, the end entry and CR LF, the work file closed and reopened
// as checked slots, and the merge the plan chooses.

#include "ordering/insertion_merge.h"

#include <cassert>
#include <cstdint>
#include <vector>

#include "files/record_file.h"
#include "ordering/buffered_merge.h"
#include "ordering/direct_merge.h"
#include "ordering/merge_plan.h"
#include "ordering/slot_source.h"
#include "os/host_file.h"

namespace vuvudava {

namespace {

// The most entries a table holds at the end of the scan.
constexpr std::int32_t max_held_entries = 999;

}  // namespace

IndexPlan finish_by_merge(InsertionOrdering& insertion, IndexSink& index) {
  EntryTable& table = insertion.table();
  const std::size_t entry_length = table.entry_length();

  // The entries still held become the last run; with none held the last run
  // is empty.
  const std::int32_t held = table.entry_count();
  if (held >= 1 && held <= max_held_entries) insertion.spill_run();

  // The end entry closes the last run; the file is then read back by slot.
  SequentialOutput& work_file = insertion.work_file();
  const std::vector<std::uint8_t> end_entry(entry_length, 0);
  work_file.write(end_entry);
  insertion.written_slots().add(end_entry);
  work_file.write_line_end();
  work_file.close();
  // Read back only while it is still the file written, with every byte of it,
  // and every slot read as it was written.
  RecordFile record_file(work_file.reopen_for_reading(), static_cast<std::int32_t>(entry_length));
  RecordFileSlots slots(record_file, insertion.written_slots());

  insertion.listener().show_merge_start();

  RunTables runs(table.total_entry_count(), insertion.capacity());
  const IndexPlan plan = plan_index(table.total_entry_count(), insertion.capacity());
  assert(plan.source != IndexSource::memory && plan.run_count == runs.run_count());
  if (plan.source == IndexSource::buffered_merge) {
    buffered_merge(slots, runs, entry_length, index);
  } else {
    direct_merge(slots, runs, entry_length, index);
  }
  return plan;
}

}  // namespace vuvudava
