#include "ordering/run_merge.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fileio/file_buffer.h"
#include "fileio/read_queue.h"
#include "ordering/run_tournament.h"

namespace vuvudava {

namespace {

// Consecutive runs of the layout merged at once, each through blocks of its own
// in one buffer. A run's share of the buffer holds two blocks when it can: the
// one being merged and the next one, which a reader thread reads meanwhile
// when the merge reads ahead. The reads are the same either way (the same
// bytes, each read met when its block is needed), so a failure is met at the
// same block.
class GroupMerge {
 public:
  // blocks holds a share for each of the runs.
  GroupMerge(HostFile& file, const RunLayout& layout, std::uint64_t first_run, std::uint64_t runs,
             std::size_t entry_length, std::span<std::uint8_t> blocks, bool read_ahead,
             FailureLocation& location);

  // Hands every entry of the runs to emit, in ascending order.
  template <typename Emit>
  void merge(Emit&& emit);

 private:
  // What is left of a run: the entries of its block not yet given out, the
  // bytes of the run in the file not yet read (or asked for), and the read
  // of its next block while it is made.
  struct Cursor {
    const std::uint8_t* current = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint64_t next_byte = 0;
    std::uint64_t bytes_left = 0;
    // The run's blocks; the second is the first when the share holds one.
    std::array<std::uint8_t*, 2> blocks{};
    std::size_t in_use = 0;
    ReadQueue::Read next_block;
    bool next_block_asked = false;
  };

  // Reads run's next block; false when the run has no bytes left.
  bool refill(std::size_t run);
  // Asks the reader for run's next block, into the block not in use.
  void ask_for_next_block(std::size_t run);
  // Reads every run of the group whole, with one read.
  void read_whole_runs();
  // Reads into.size() bytes at offset; a file that ends before is a failure.
  void read(std::uint64_t offset, std::span<std::uint8_t> into);
  // Where a read at offset stands, and its check: a file that ends before the
  // runs written to it is a failure.
  void check_read(std::uint64_t offset, std::size_t wanted, std::size_t got) const;

  HostFile& file_;
  std::size_t entry_length_;
  FailureLocation& location_;
  bool whole_runs_ = false;
  bool read_ahead_ = false;
  // Share of run i at bytes i * share_bytes_, of blocks of block_bytes_.
  std::size_t share_bytes_ = 0;
  std::size_t block_bytes_ = 0;
  std::uint8_t* blocks_ = nullptr;
  std::vector<Cursor> cursors_;
  RunTournament tournament_;
  // Last, so that its thread ends before the cursors its reads fill go.
  std::optional<ReadQueue> reader_;
};

GroupMerge::GroupMerge(HostFile& file, const RunLayout& layout, std::uint64_t first_run,
                       std::uint64_t runs, std::size_t entry_length, std::span<std::uint8_t> blocks,
                       bool read_ahead, FailureLocation& location)
    : file_(file),
      entry_length_(entry_length),
      location_(location),
      tournament_(entry_length, static_cast<std::int32_t>(runs)) {
  const std::uint64_t run_bytes = layout.run_length * entry_length;
  const std::uint64_t all_bytes = layout.entry_count * entry_length;
  // Runs that fit their blocks whole lie in the buffer as in the file, so that
  // one read takes the group.
  whole_runs_ = run_bytes * runs <= blocks.size();
  share_bytes_ = whole_runs_
                     ? static_cast<std::size_t>(run_bytes)
                     : blocks.size() / static_cast<std::size_t>(runs) / entry_length * entry_length;
  assert(share_bytes_ >= entry_length);
  const bool two_blocks = share_bytes_ >= 2 * entry_length;
  block_bytes_ =
      whole_runs_ || !two_blocks ? share_bytes_ : share_bytes_ / 2 / entry_length * entry_length;
  read_ahead_ = read_ahead && !whole_runs_ && two_blocks;
  blocks_ = blocks.data();
  try {
    cursors_.resize(static_cast<std::size_t>(runs));
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the merge blocks");
  } catch (const std::length_error&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the merge blocks");
  }
  for (std::uint64_t i = 0; i < runs; ++i) {
    const std::uint64_t start = (first_run + i) * run_bytes;
    Cursor& cursor = cursors_[static_cast<std::size_t>(i)];
    cursor.next_byte = layout.first_byte + start;
    cursor.bytes_left = std::min(run_bytes, all_bytes - start);
    std::uint8_t* const share = blocks_ + static_cast<std::size_t>(i) * share_bytes_;
    cursor.blocks = {share, two_blocks && !whole_runs_ ? share + block_bytes_ : share};
  }
  if (read_ahead_) reader_.emplace(file_);
}

void GroupMerge::read_whole_runs() {
  Cursor& first = cursors_.front();
  const Cursor& last = cursors_.back();
  const std::uint64_t bytes = last.next_byte + last.bytes_left - first.next_byte;
  read(first.next_byte, {blocks_, static_cast<std::size_t>(bytes)});
  for (std::size_t run = 0; run < cursors_.size(); ++run) {
    Cursor& cursor = cursors_[run];
    cursor.current = blocks_ + run * share_bytes_;
    cursor.end = cursor.current + cursor.bytes_left;
    cursor.next_byte += cursor.bytes_left;
    cursor.bytes_left = 0;
  }
}

void GroupMerge::check_read(std::uint64_t offset, std::size_t wanted, std::size_t got) const {
  if (got != wanted) {
    throw Failure(FailureKind::disk_media_error,
                  "reading " + file_.role() + " " + file_.host_path().string() +
                      ": it ends at byte " + std::to_string(offset + got) +
                      ", before the runs written to it");
  }
}

void GroupMerge::read(std::uint64_t offset, std::span<std::uint8_t> into) {
  location_.item = static_cast<std::uint32_t>(offset / entry_length_ + 1);
  check_read(offset, into.size(), file_.read_at(offset, into));
}

void GroupMerge::ask_for_next_block(std::size_t run) {
  Cursor& cursor = cursors_[run];
  if (cursor.bytes_left == 0) return;
  const auto bytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes_, cursor.bytes_left));
  cursor.next_block.offset = cursor.next_byte;
  cursor.next_block.into = {cursor.blocks[1 - cursor.in_use], bytes};
  cursor.next_byte += bytes;
  cursor.bytes_left -= bytes;
  cursor.next_block_asked = true;
  reader_->submit(cursor.next_block);
}

bool GroupMerge::refill(std::size_t run) {
  Cursor& cursor = cursors_[run];
  if (read_ahead_ && cursor.current != nullptr) {
    // The block read ahead, met as a read made now would be.
    if (!cursor.next_block_asked) return false;
    cursor.next_block_asked = false;
    const std::uint64_t offset = cursor.next_block.offset;
    const std::span<std::uint8_t> block = cursor.next_block.into;
    location_.item = static_cast<std::uint32_t>(offset / entry_length_ + 1);
    check_read(offset, block.size(), reader_->wait(cursor.next_block));
    cursor.in_use = 1 - cursor.in_use;
    cursor.current = block.data();
    cursor.end = block.data() + block.size();
    ask_for_next_block(run);
    return true;
  }
  if (cursor.bytes_left == 0) return false;
  const auto bytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes_, cursor.bytes_left));
  std::uint8_t* const block = cursor.blocks[cursor.in_use];
  read(cursor.next_byte, {block, bytes});
  cursor.next_byte += bytes;
  cursor.bytes_left -= bytes;
  cursor.current = block;
  cursor.end = block + bytes;
  return true;
}

template <typename Emit>
void GroupMerge::merge(Emit&& emit) {
  const std::size_t runs = cursors_.size();
  if (whole_runs_) read_whole_runs();
  for (std::size_t run = 0; run < runs; ++run) {
    const auto number = static_cast<std::int32_t>(run + 1);
    if (cursors_[run].current != cursors_[run].end || refill(run)) {
      tournament_.set_entry(number, {cursors_[run].current, entry_length_});
    } else {
      tournament_.set_exhausted(number);
    }
  }
  // The first blocks are read in run order here; the next ones, read ahead,
  // in the order the runs are asked for them.
  if (read_ahead_) {
    for (std::size_t run = 0; run < runs; ++run) ask_for_next_block(run);
  }
  tournament_.start();
  for (std::int32_t number = tournament_.winner(); number != 0; number = tournament_.winner()) {
    emit(tournament_.winner_entry());
    const auto run = static_cast<std::size_t>(number - 1);
    Cursor& cursor = cursors_[run];
    cursor.current += entry_length_;
    if (cursor.current == cursor.end && !refill(run)) {
      tournament_.exhaust_winner();
    } else {
      tournament_.replace_winner({cursor.current, entry_length_});
    }
  }
}

}  // namespace

MergeBudget::MergeBudget(std::int64_t memory, std::size_t entry_length)
    : memory_(std::max<std::int64_t>(memory, 1)),
      entry_length_(entry_length),
      smallest_block_(std::max(entry_length, min_block_bytes / entry_length * entry_length)),
      largest_block_(std::max(entry_length, max_block_bytes / entry_length * entry_length)),
      fan_in_(std::max<std::uint64_t>(2, static_cast<std::uint64_t>(memory_) / smallest_block_)) {}

std::size_t MergeBudget::block_bytes(std::uint64_t runs) const {
  const std::uint64_t share =
      static_cast<std::uint64_t>(memory_) / std::max<std::uint64_t>(runs, 1);
  const std::uint64_t whole_entries = share / entry_length_ * entry_length_;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(whole_entries, smallest_block_, largest_block_));
}

namespace {

// One buffer of blocks for groups of up to runs runs, reused group after group.
FileBytes allocate_blocks(const MergeBudget& budget, std::uint64_t runs) {
  try {
    return FileBytes::uninitialised(static_cast<std::size_t>(runs) * budget.block_bytes(runs));
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the merge blocks");
  }
}

}  // namespace

MergeBudget merge_budget_for(std::int64_t memory, std::size_t entry_length) {
  return {std::max(memory, least_merge_memory), entry_length};
}

IndexPlan plan_merge_in_passes(std::uint64_t entry_count, std::uint64_t run_length,
                               const MergeBudget& budget) {
  const RunLayout runs{0, run_length, entry_count};
  std::uint64_t count = runs.run_count();
  if (count <= 1) return {IndexSource::memory, 0, 0};
  std::int64_t passes = 1;
  for (std::uint64_t left = count; left > budget.fan_in(); ++passes) {
    left = (left + budget.fan_in() - 1) / budget.fan_in();
  }
  return {IndexSource::merge_in_passes, static_cast<std::int64_t>(count), passes};
}

std::uint64_t merge_runs(HostFile& runs_file, SequentialOutput& merge_file, RunLayout layout,
                         std::size_t entry_length, const MergeBudget& budget, IndexWriter& index,
                         FailureLocation& location, bool read_ahead) {
  const std::uint64_t fan_in = budget.fan_in();
  std::uint64_t passes = 1;
  while (layout.run_count() > fan_in) {
    ++passes;
    // The runs of this pass must be in the file before they are read.
    merge_file.flush();
    assert(merge_file.bytes_written() % entry_length == 0);
    const RunLayout merged{merge_file.bytes_written(),
                           std::min(layout.entry_count, layout.run_length * fan_in),
                           layout.entry_count};
    const std::uint64_t runs = layout.run_count();
    FileBytes blocks = allocate_blocks(budget, fan_in);
    for (std::uint64_t first = 0; first < runs; first += fan_in) {
      const std::uint64_t group = std::min(fan_in, runs - first);
      GroupMerge(
          runs_file, layout, first, group, entry_length,
          std::span(blocks.data(), static_cast<std::size_t>(group) * budget.block_bytes(fan_in)),
          read_ahead, location)
          .merge([&](std::span<const std::uint8_t> entry) { merge_file.write(entry); });
    }
    layout = merged;
  }
  merge_file.flush();
  const std::uint64_t runs = layout.run_count();
  if (runs == 0) return passes;
  FileBytes blocks = allocate_blocks(budget, runs);
  GroupMerge(runs_file, layout, 0, runs, entry_length, blocks, read_ahead, location)
      .merge([&](std::span<const std::uint8_t> entry) { index.write_index_line(entry); });
  return passes;
}

}  // namespace vuvudava
