// The buffered merge's blocks and block pointers, its first fill up to the
// end entry, the refill of a used-up block (an end entry after it once the
// run end is passed), and the tournament over the entries at the pointers.

#include "ordering/buffered_merge.h"

#include <algorithm>
#include <cassert>
#include <cstring>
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

// The buffered merge's state. Block r holds buffer places (r - 1) * J + 1 ..
// r * J (1-based); block pointer r is the buffer place of run r's current
// entry. From a block pointer to the end of its block the buffer holds the
// run's next entries in order, possibly followed by the end entry; a block
// pointer never moves past an end entry, so what lies after one is never read.
class BufferedMerge {
 public:
  BufferedMerge(SlotSource& slots, RunTables& runs, std::size_t entry_length, IndexSink& index);

  // What it meets is marked with the first slot of the last read.
  void merge();

 private:
  std::span<std::uint8_t> buffer_place(std::int32_t place, std::int32_t count = 1) {
    return {blocks_.data() + static_cast<std::size_t>(place - 1) * entry_length_,
            static_cast<std::size_t>(count) * entry_length_};
  }
  std::int32_t& block_pointer(std::int32_t run) {
    return block_pointer_[static_cast<std::size_t>(run - 1)];
  }
  std::int32_t first_block_place(std::int32_t run) const { return (run - 1) * block_size_ + 1; }

  void initial_fill();
  // Reloads block run with the run's next entries and points its block pointer
  // at the block's first place, once the lines of the entries chosen so far,
  // which may lie in the block, are written.
  void refill_block(std::int32_t run);

  SlotSource& slots_;
  RunTables& runs_;
  std::size_t entry_length_;
  // The first slot of the last read, once there is one.
  std::optional<std::uint32_t> item_;
  std::int32_t block_size_;
  // Zero bytes until filled: a block the initial fill never reaches holds end
  // entries only.
  FileBytes blocks_;
  std::vector<std::int32_t> block_pointer_;
  RunTournament tournament_;
  // The winners not yet written, which lie in the blocks.
  EntryBatch lines_;
};

BufferedMerge::BufferedMerge(SlotSource& slots, RunTables& runs, std::size_t entry_length,
                             IndexSink& index)
    : slots_(slots),
      runs_(runs),
      entry_length_(entry_length),
      block_size_(merge_block_size(runs.run_count(), runs.capacity())),
      tournament_(entry_length, runs.run_count()),
      lines_(index, entry_length) {
  assert(block_size_ >= 1);
  const auto run_count = static_cast<std::size_t>(runs.run_count());
  try {
    blocks_.assign(run_count * static_cast<std::size_t>(block_size_) * entry_length, 0);
    block_pointer_.assign(run_count, 0);
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the merge blocks");
  } catch (const std::length_error&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the merge blocks");
  }
}

void BufferedMerge::initial_fill() {
  const std::int32_t run_count = runs_.run_count();
  for (std::int32_t run = 1; run <= run_count; ++run) {
    std::int32_t& position = runs_.run_position(run);
    // Every run holds at least J slots up to its run end; only the last can
    // meet the end entry, and nothing after it is read.
    const std::int32_t count = std::min(
        {block_size_, runs_.run_end(run) - position + 1, runs_.end_entry_slot() - position + 1});
    const std::int32_t first = first_block_place(run);
    item_ = static_cast<std::uint32_t>(position);
    slots_.read_slots(position, count, buffer_place(first, count));
    for (std::int32_t i = 0; i < count; ++i) {
      ++position;
      // The end entry ends the fill: no further slot and no further run.
      if (is_end_entry(buffer_place(first + i))) return;
    }
  }
}

void BufferedMerge::refill_block(std::int32_t run) {
  lines_.hand_over();
  const std::int32_t first = first_block_place(run);
  std::int32_t& position = runs_.run_position(run);
  // The run's slots left up to its run end, at most a block of them.
  const std::int32_t count = std::clamp(runs_.run_end(run) - position + 1, 0, block_size_);
  if (count > 0) {
    item_ = static_cast<std::uint32_t>(position);
    slots_.read_slots(position, count, buffer_place(first, count));
    position += count;
  }
  // Past the run end: the end entry follows the last slot read.
  if (count < block_size_) {
    const std::span<std::uint8_t> end_entry = buffer_place(first + count);
    std::fill(end_entry.begin(), end_entry.end(), std::uint8_t{0});
  }
  block_pointer(run) = first;
}

void BufferedMerge::merge() {
  const std::int32_t run_count = runs_.run_count();
  try {
    initial_fill();
    for (std::int32_t run = 1; run <= run_count; ++run) {
      block_pointer(run) = first_block_place(run);
      tournament_.set_entry(run, buffer_place(block_pointer(run)));
    }
    tournament_.start();

    for (std::int32_t run = tournament_.winner(); run != 0; run = tournament_.winner()) {
      lines_.add(tournament_.winner_entry());
      std::int32_t& pointer = block_pointer(run);
      ++pointer;
      if (pointer > run * block_size_) refill_block(run);
      tournament_.replace_winner(buffer_place(pointer));
    }
    lines_.hand_over();
  } catch (...) {
    rethrow_at_item(item_);
  }
}

}  // namespace

std::int32_t merge_block_size(std::int32_t run_count, std::int32_t capacity) {
  return capacity / run_count;
}

void buffered_merge(SlotSource& slots, RunTables& runs, std::size_t entry_length,
                    IndexSink& index) {
  BufferedMerge(slots, runs, entry_length, index).merge();
}

}  // namespace vuvudava
