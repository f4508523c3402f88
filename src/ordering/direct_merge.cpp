// The direct merge's windows, one per run out of one budget (or one read of
// the whole file when every window holds its run), and the tournament over
// their current entries.

#include "ordering/direct_merge.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "files/file_buffer.h"
#include "ordering/entry_batch.h"
#include "ordering/run_tournament.h"

namespace vuvudava {

namespace {

// The direct merge's state: a read-ahead window per run, the tournament over
// the runs' current entries, which point into the windows.
class DirectMerge {
 public:
  DirectMerge(SlotSource& slots, RunTables& runs, std::size_t entry_length,
              std::size_t window_budget, IndexSink& index);

  // What it meets is marked with the first slot of the last read.
  void merge();

 private:
  // The last slot run may read: its run end, or the end entry for the last run.
  std::int32_t last_slot(std::int32_t run) const {
    return std::min(runs_.run_end(run), runs_.end_entry_slot());
  }
  std::uint8_t* window(std::int32_t run) {
    return windows_.data() + static_cast<std::size_t>(run - 1) * window_bytes_;
  }
  std::size_t index_of(std::int32_t run) const { return static_cast<std::size_t>(run - 1); }

  void fill_all_windows();
  // Reads run's next window, once the lines of the entries chosen so far,
  // which may lie in the window, are written; false when the run has no slot
  // left.
  bool fill_window(std::int32_t run);
  // Run's next entry, read ahead when its window is used up; an empty span when
  // the run is exhausted.
  std::span<const std::uint8_t> next_entry(std::int32_t run);

  SlotSource& slots_;
  RunTables& runs_;
  std::size_t entry_length_;
  // The first slot of the last read, once there is one.
  std::optional<std::uint32_t> item_;
  std::int32_t window_entries_ = 1;
  std::size_t window_bytes_ = 0;
  // Window of run r at bytes (r - 1) * window_bytes_.
  // Page-aligned window bytes, left as they come: a window place is only looked
  // at after a read has filled it, so zeroing them first would be wasted.
  FileBytes windows_;
  // Per run: the window place holding the current entry, and the places filled.
  std::vector<std::int32_t> window_current_;
  std::vector<std::int32_t> window_filled_;
  RunTournament tournament_;
  // The winners not yet written, which lie in the windows.
  EntryBatch lines_;
};

DirectMerge::DirectMerge(SlotSource& slots, RunTables& runs, std::size_t entry_length,
                         std::size_t window_budget, IndexSink& index)
    : slots_(slots),
      runs_(runs),
      entry_length_(entry_length),
      tournament_(entry_length, runs.run_count()),
      lines_(index, entry_length) {
  const auto run_count = static_cast<std::size_t>(runs.run_count());
  const std::size_t per_run = window_budget / (run_count * entry_length);
  window_entries_ = static_cast<std::int32_t>(
      std::clamp<std::size_t>(per_run, 1, static_cast<std::size_t>(runs.capacity())));
  window_bytes_ = static_cast<std::size_t>(window_entries_) * entry_length;
  try {
    windows_ = FileBytes::uninitialised(run_count * window_bytes_);
    window_current_.assign(run_count, 0);
    window_filled_.assign(run_count, 0);
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the run heads");
  } catch (const std::length_error&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the run heads");
  }
}

bool DirectMerge::fill_window(std::int32_t run) {
  std::int32_t& position = runs_.run_position(run);
  const std::int32_t last = last_slot(run);
  if (position > last) return false;
  const std::int32_t count = std::min(window_entries_, last - position + 1);
  lines_.hand_over();
  item_ = static_cast<std::uint32_t>(position);
  slots_.read_slots(position, count,
                    {window(run), static_cast<std::size_t>(count) * entry_length_});
  position += count;
  window_current_[index_of(run)] = 0;
  window_filled_[index_of(run)] = count;
  return true;
}

void DirectMerge::fill_all_windows() {
  const std::int32_t run_count = runs_.run_count();
  if (window_entries_ < runs_.capacity()) {
    for (std::int32_t run = 1; run <= run_count; ++run) fill_window(run);
    return;
  }
  // Every window holds its whole run, so the windows lie like the slots in the
  // file: one read of slots 1 to the end entry fills them all.
  const std::int32_t slot_count = runs_.end_entry_slot();
  item_ = 1;
  slots_.read_slots(1, slot_count,
                    {windows_.data(), static_cast<std::size_t>(slot_count) * entry_length_});
  for (std::int32_t run = 1; run <= run_count; ++run) {
    std::int32_t& position = runs_.run_position(run);
    const std::int32_t count = last_slot(run) - position + 1;
    position += count;
    window_current_[index_of(run)] = 0;
    window_filled_[index_of(run)] = count;
  }
}

std::span<const std::uint8_t> DirectMerge::next_entry(std::int32_t run) {
  const std::size_t i = index_of(run);
  if (window_current_[i] == window_filled_[i] && !fill_window(run)) return {};
  const std::int32_t place = window_current_[i]++;
  return {window(run) + static_cast<std::size_t>(place) * entry_length_, entry_length_};
}

void DirectMerge::merge() {
  const std::int32_t run_count = runs_.run_count();
  try {
    // Every run has its first slot; for an empty last run it is the end entry.
    fill_all_windows();
    for (std::int32_t run = 1; run <= run_count; ++run) {
      const std::span<const std::uint8_t> first = next_entry(run);
      if (first.empty()) {
        tournament_.set_exhausted(run);
      } else {
        tournament_.set_entry(run, first);
      }
    }
    tournament_.start();

    for (std::int32_t run = tournament_.winner(); run != 0; run = tournament_.winner()) {
      lines_.add(tournament_.winner_entry());
      const std::span<const std::uint8_t> next = next_entry(run);
      if (next.empty()) {
        tournament_.exhaust_winner();
      } else {
        tournament_.replace_winner(next);
      }
    }
    lines_.hand_over();
  } catch (...) {
    rethrow_at_item(item_);
  }
}

}  // namespace

void direct_merge(SlotSource& slots, RunTables& runs, std::size_t entry_length, IndexSink& index,
                  std::size_t window_budget) {
  DirectMerge(slots, runs, entry_length, window_budget, index).merge();
}

}  // namespace vuvudava
