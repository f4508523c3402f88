// The insertion of entries into the table and the spill of a full table as
// a run, its slots' checksums taken as they are written; then the index from
// memory or by merge.

#include "ordering/insertion_ordering.h"

#include <algorithm>
#include <cassert>

#include "base/failure.h"
#include "ordering/entry_batch.h"
#include "ordering/insertion_merge.h"

namespace vuvudava {

namespace {

// One index line per held entry, in the table's order. A failure is marked
// with the line (1-based) being written.
void write_held_entries(const EntryTable& table, IndexSink& index) {
  const std::uint64_t before = index.lines_written();
  EntryBatch lines(index, table.entry_length());
  try {
    for (const std::uint16_t position : table.order_positions()) lines.add(table.entry(position));
    lines.hand_over();
  } catch (...) {
    rethrow_at_item(static_cast<std::uint32_t>(index.lines_written() - before + 1));
  }
}

}  // namespace

InsertionOrdering::InsertionOrdering(std::size_t entry_length, std::int32_t capacity,
                                     SequentialOutput& work_file, SortListener& listener)
    : table_(entry_length, capacity),
      capacity_(capacity),
      work_file_(work_file),
      listener_(listener) {}

std::span<std::uint8_t> InsertionOrdering::claim_entry_places(std::size_t wanted) {
  // The table is spilled at the entry that fills it, so the free places up to
  // there are the room; no room at all only when the table cannot be spilled.
  const std::size_t room = std::min(wanted, table_.free_places());
  if (room == 0) throw Failure(FailureKind::out_of_string_space, "entry table full");
  return table_.places_after_held(room);
}

void InsertionOrdering::insert_claimed_entries(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    table_.claim_place();
    if (table_.insert_entry(capacity_)) {
      assert(i + 1 == count);
      spill_run();
    }
  }
}

void InsertionOrdering::spill_run() {
  listener_.show_spill_start();
  // The run is the held entries in ascending order, each exactly entry_length
  // bytes with nothing between; the merge reads them back as fixed slots.
  for (const std::uint16_t index : table_.order_positions()) {
    const std::span<const std::uint8_t> entry = table_.entry(index);
    work_file_.write(entry);
    written_slots_.add(entry);
  }
  table_.clear();
  ++runs_written_;
  listener_.show_spill_end();
}

void InsertionOrdering::write_index(IndexSink& index) {
  if (spilled()) {
    const IndexPlan merged = finish_by_merge(*this, index);
    merge_ = merged.source == IndexSource::buffered_merge ? MergeStrategy::buffered
                                                          : MergeStrategy::direct;
    return;
  }
  listener_.show_count_message(table_.entry_count());
  write_held_entries(table_, index);
}

OrderingTally InsertionOrdering::tally() const {
  return {static_cast<std::uint64_t>(table_.total_entry_count()),
          static_cast<std::uint64_t>(runs_written_), merge_, 0};
}

}  // namespace vuvudava
