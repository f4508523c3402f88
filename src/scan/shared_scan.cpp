// The rounds of the shared scan: blocks read in turn while the round before is
// built, walked in file order on the scan's own thread for the progress count,
// the sink's room and each failure, then built into that room by the threads.

#include "scan/shared_scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "files/file_buffer.h"
#include "scan/invalid_field_tally.h"
#include "scan/scan_rules.h"

namespace vuvudava {

namespace {

// Blocks read in one round, a block to a thread: the reads are made one after
// another, and a few threads keep up with them while they build the entries
// of the round before; more would only wait for their turn. Each thread has
// two buffers, one for the round it reads and one for the round it builds.
constexpr std::size_t most_round_blocks = 6;

// The turns of a round's reads: thread k reads its block once thread k - 1
// has read its own, so that the reads follow each other through the file. A
// thread waiting for its turn sleeps.
class ReadTurns {
 public:
  explicit ReadTurns(std::size_t threads) : next_(threads) {}

  // Returns once every thread below thread has passed.
  void wait_for(std::size_t thread) {
    std::unique_lock lock(mutex_);
    next_[thread].wait(lock, [&] { return turn_ == thread; });
  }
  // Gives the turn to the thread after thread.
  void pass(std::size_t thread) {
    {
      const std::lock_guard lock(mutex_);
      turn_ = thread + 1;
    }
    if (thread + 1 < next_.size()) next_[thread + 1].notify_one();
  }

 private:
  std::mutex mutex_;
  std::vector<std::condition_variable> next_;
  std::size_t turn_ = 0;
};

// Entries of a room that pay for building it on one more thread: fewer are
// built on the scan's own thread, as waking the threads and waiting for them
// takes longer than building them.
constexpr std::size_t least_shared_build_entries = 4096;

// One thread's block of a round, and what that thread found in it.
struct RoundBlock {
  FileBytes bytes;
  // Whether its read was made: not after a read that failed, nor once the
  // file has ended.
  bool read = false;
  std::size_t got = 0;
  std::exception_ptr failure;
  // The record number before its first record; the records it holds (a last
  // partial one padded with zeros), those past the last record number left
  // out; and among them the end-of-input record, the records to sort before
  // it and the deleted ones.
  std::uint64_t base = 0;
  std::uint64_t records = 0;
  std::optional<std::uint64_t> end_index;
  std::uint64_t accepted = 0;
  std::uint64_t deleted = 0;
  // Where the walk in file order stands in it: the first record to sort at or
  // after record index cursor_index has ordinal cursor_ordinal (counted from
  // 0 in the block).
  std::uint64_t cursor_index = 0;
  std::uint64_t cursor_ordinal = 0;
  // Its part of the room being filled: its records to sort from ordinal
  // build_from (counted from 0 in the block) to build_to, built at room_part;
  // the first of them is at record index build_index.
  std::uint64_t build_from = 0;
  std::uint64_t build_to = 0;
  std::uint64_t build_index = 0;
  std::uint8_t* room_part = nullptr;
  // The first record whose build failed, and what it threw.
  std::uint64_t failed_record = 0;
  std::exception_ptr build_failure;
  // The invalid PD and ZD fields of its part, once it is built.
  InvalidFieldTally invalid_fields;
};

using Round = std::vector<RoundBlock>;

class SharedScan {
 public:
  SharedScan(SharedBlocks& blocks, const EntryBuilder& builder, const ScanSettings& settings,
             EntrySink& sink, ScanListener& listener, WorkerPool& pool)
      : blocks_(blocks),
        builder_(builder),
        settings_(settings),
        sink_(sink),
        listener_(listener),
        pool_(pool),
        length_(static_cast<std::size_t>(settings.record_length)),
        entry_length_(builder.entry_length()),
        end_of_input_(settings),
        threads_(std::min<std::size_t>(pool.threads(), most_round_blocks)),
        invalid_fields_(builder) {
    for (Round& round : rounds_) {
      round.resize(threads_);
      for (RoundBlock& block : round) {
        block.bytes = allocate_block();
        block.invalid_fields = invalid_fields_;
      }
    }
  }

  // The first round is read on its own; after it, each round is read while
  // the entries of the round before are built, and that round's room is
  // handed over before the round just read is walked. What the scan meets is
  // marked with the record where the one-thread scan would meet it.
  ScanTally scan() {
    try {
      listener_.show_scan_header();
      read_next_round(false);
      for (;;) {
        current_ = 1 - current_;
        if (const std::optional<std::uint64_t> ended_at = walk_round()) {
          build_room();
          finish_room(*ended_at);
          return {*ended_at, deleted_, invalid_fields_.found()};
        }
        read_next_round(true);
        finish_room(walked_);
      }
    } catch (...) {
      rethrow_at_item(item_);
    }
  }

 private:
  FileBytes allocate_block() const {
    try {
      return FileBytes::uninitialised(blocks_.block_bytes());
    } catch (const std::bad_alloc&) {
      throw Failure(FailureKind::out_of_memory, "allocating the blocks of the record scan");
    }
  }

  Round& round() { return rounds_[current_]; }

  // Has the threads read the blocks of the next round, each its own when its
  // turn comes (every block before it has been read), then look at it. With
  // build_open_room, the room the round walked leaves open is built
  // meanwhile: a small one on the scan's own thread before the reads, a large
  // one by the threads whose blocks hold its parts, the first thread after
  // its read and the others while the blocks before theirs are read.
  void read_next_round(bool build_open_room) {
    blocks_.start_round();
    Round& next = rounds_[1 - current_];
    for (RoundBlock& block : next) {
      block.read = false;
      block.failure = nullptr;
      block.got = 0;
    }
    const std::uint64_t per_block = blocks_.block_bytes() / length_;
    const std::uint64_t round_base = walked_;
    const std::size_t readers = blocks_for_next_round();
    first_failed_build_.store(UINT64_MAX);
    const bool alongside =
        build_open_room &&
        WorkSize{static_cast<std::size_t>(room_used_), least_shared_build_entries}.threads_paid(
            threads_) > 1;
    if (build_open_room && !alongside) {
      for (RoundBlock& block : round()) build_part(block);
    }
    ReadTurns turns(readers);
    std::atomic<bool> reading_stopped = false;
    pool_.run_on_each(alongside ? threads_ : readers, [&](std::size_t thread) {
      RoundBlock& block = next[thread];
      if (alongside && thread != 0) build_part(round()[thread]);
      if (thread < readers) {
        // A block the host has cached is read at once, not after the blocks
        // before it; it is still taken in its turn, and only then.
        const bool cached = thread != 0 && blocks_.read_cached_ahead(thread, block.bytes);
        turns.wait_for(thread);
        if (!reading_stopped.load()) {
          block.read = true;
          try {
            if (cached) {
              blocks_.take_cached_block(block.bytes.size());
              block.got = block.bytes.size();
            } else {
              block.got = blocks_.read_block(block.bytes);
            }
          } catch (...) {
            block.failure = std::current_exception();
          }
          // No read after one that failed or came back short, as one thread
          // would make none.
          if (block.failure || block.got < block.bytes.size()) reading_stopped.store(true);
        }
        turns.pass(thread);
      }
      if (alongside && thread == 0) build_part(round()[thread]);
      if (block.read && !block.failure) look_at(block, round_base + thread * per_block);
    });
  }

  // The blocks the next round reads: as many as the input's bytes still to
  // come fill by its size at set-up, at least one and at most a block a
  // thread; a file that turns out longer takes more rounds.
  std::size_t blocks_for_next_round() const {
    const auto estimate =
        static_cast<std::uint64_t>(std::max<std::int64_t>(settings_.record_count_estimate, 0));
    const std::uint64_t left = estimate > walked_ ? (estimate - walked_) * length_ : 0;
    const std::uint64_t block = blocks_.block_bytes();
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>((left + block - 1) / block, 1, threads_));
  }

  // Whether record number (of the bytes at record) ends the input.
  bool ends_input(const std::uint8_t* record, std::uint64_t number) const {
    return end_of_input_.ends_input(record, length_, number);
  }
  bool is_deleted(const std::uint8_t* record) const { return is_deleted_record(record, length_); }
  const std::uint8_t* record_at(const RoundBlock& block, std::uint64_t index) const {
    return block.bytes.data() + static_cast<std::size_t>(index) * length_;
  }

  // Finds the block's end-of-input record, deleted records and records to
  // sort, as the one-thread scan finds them.
  void look_at(RoundBlock& block, std::uint64_t base) const {
    block.base = base;
    block.end_index.reset();
    block.accepted = 0;
    block.deleted = 0;
    block.cursor_index = block.cursor_ordinal = 0;
    block.build_from = block.build_to = block.build_index = 0;
    block.room_part = nullptr;
    std::uint64_t records = records_read(block);
    // A record the file ends in reads as zeros where the file has none.
    std::fill(block.bytes.data() + block.got,
              block.bytes.data() + static_cast<std::size_t>(records) * length_, std::uint8_t{0});
    const std::uint64_t last = settings_.last_record_number;
    records = base >= last ? 0 : std::min(records, last - base);
    block.records = records;
    for (std::uint64_t i = 0; i < records; ++i) {
      const std::uint8_t* const record = record_at(block, i);
      if (ends_input(record, base + i + 1)) {
        block.end_index = i;
        return;
      }
      if (is_deleted(record)) {
        ++block.deleted;
      } else {
        ++block.accepted;
      }
    }
  }

  // The records the block holds, as read, before the last record number.
  std::uint64_t records_read(const RoundBlock& block) const {
    return (block.got + length_ - 1) / length_;
  }

  // The index in its block of the record to sort of the given ordinal, found
  // from where the walk stands: the walk asks for ordinals in rising order,
  // so each block is gone through once.
  std::uint64_t index_of_accepted(RoundBlock& block, std::uint64_t ordinal) const {
    if (ordinal < block.cursor_ordinal) block.cursor_index = block.cursor_ordinal = 0;
    std::uint64_t seen = block.cursor_ordinal;
    for (std::uint64_t i = block.cursor_index;; ++i) {
      if (is_deleted(record_at(block, i))) continue;
      if (seen == ordinal) {
        block.cursor_index = i;
        block.cursor_ordinal = ordinal;
        return i;
      }
      ++seen;
    }
  }

  void show_progress_through(std::uint64_t last) {
    for (std::uint64_t n = shown_through_ / 10 * 10 + 10; n <= last; n += 10) {
      listener_.show_progress_count(static_cast<std::int64_t>(n));
    }
    shown_through_ = std::max(shown_through_, last);
  }

  // Builds the block's part of the room, stopping at a failure met before it
  // elsewhere: only the first in file order is reported.
  void build_part(RoundBlock& block) {
    block.failed_record = 0;
    block.build_failure = nullptr;
    if (block.build_to == block.build_from) return;
    std::uint64_t ordinal = block.build_from;
    for (std::uint64_t i = block.build_index; ordinal < block.build_to; ++i) {
      const std::uint8_t* const record = record_at(block, i);
      if (is_deleted(record)) continue;
      const std::uint64_t number = block.base + i + 1;
      if (ordinal % 256 == 0 && first_failed_build_.load(std::memory_order_relaxed) < number) {
        return;
      }
      try {
        builder_.build_entry(
            {record, length_}, static_cast<std::uint32_t>(number),
            {block.room_part + (ordinal - block.build_from) * entry_length_, entry_length_});
      } catch (...) {
        block.failed_record = number;
        block.build_failure = std::current_exception();
        std::uint64_t earlier = first_failed_build_.load();
        while (number < earlier && !first_failed_build_.compare_exchange_weak(earlier, number)) {
        }
        return;
      }
      ++ordinal;
    }
    block.invalid_fields.count(
        {block.room_part,
         static_cast<std::size_t>(block.build_to - block.build_from) * entry_length_});
  }

  // Builds the parts of the room on the threads whose blocks they are, or on
  // as many as its entries pay for.
  void build_room() {
    if (room_used_ == 0) return;
    first_failed_build_.store(UINT64_MAX);
    pool_.run_on_each(threads_, [&](std::size_t thread) { build_part(round()[thread]); },
                      {static_cast<std::size_t>(room_used_), least_shared_build_entries});
  }

  // After the room's parts have been built: meets the first failure where the
  // one-thread scan meets it (the progress count up to its record), or hands
  // the room over; last_walked is the last record looked at for it.
  void finish_room(std::uint64_t last_walked) {
    const std::uint64_t failed = first_failed_build_.load();
    if (failed != UINT64_MAX) {
      for (const RoundBlock& block : round()) {
        if (block.failed_record == failed) {
          show_progress_through(failed);
          item_ = static_cast<std::uint32_t>(failed);
          std::rethrow_exception(block.build_failure);
        }
      }
    }
    show_progress_through(last_walked);
    item_ = static_cast<std::uint32_t>(last_walked);
    if (room_used_ != 0) sink_.insert_claimed_entries(static_cast<std::size_t>(room_used_));
    for (RoundBlock& block : round()) {
      block.build_from = block.build_to = 0;
      if (invalid_fields_.watching()) {
        invalid_fields_.add(block.invalid_fields);
        block.invalid_fields.clear();
      }
    }
    room_ = {};
    room_used_ = 0;
  }

  // Records to sort from block from on (placed of them already placed), up to
  // the end-of-input record or the first read that failed.
  std::uint64_t accepted_from(std::size_t from, std::uint64_t placed) {
    std::uint64_t total = 0;
    for (std::size_t b = from; b < round().size(); ++b) {
      const RoundBlock& block = round()[b];
      if (!block.read || block.failure) break;
      total += block.accepted;
      if (block.end_index) break;
    }
    return total - placed;
  }

  // Takes the round's blocks in file order and gives their records to sort
  // places in rooms. Returns the end-of-input record when the input has
  // ended; the last room is not built yet.
  std::optional<std::uint64_t> walk_round() {
    for (std::size_t b = 0; b < round().size(); ++b) {
      RoundBlock& block = round()[b];
      if (!block.read) break;
      if (block.failure) {
        // The scan needs this block for its next record, which it never saw.
        build_room();
        finish_room(walked_);
        item_ = static_cast<std::uint32_t>(walked_ + 1);
        std::rethrow_exception(block.failure);
      }
      deleted_ += block.deleted;
      place_block(b);
      if (block.end_index) {
        walked_ = block.base + *block.end_index + 1;
        put_back_after(b);
        return walked_;
      }
      walked_ = block.base + block.records;
      if (block.records < records_read(block) || walked_ == settings_.last_record_number) {
        // The next record is past the last record number.
        build_room();
        finish_room(walked_);
        throw_beyond_last_record();
      }
      if (block.got < block.bytes.size()) {
        // After the end of the file every record reads as zeros, and its
        // number is past the estimate: the next one ends the input.
        walked_ += 1;
        return walked_;
      }
    }
    return std::nullopt;
  }

  // Gives the block's records to sort their places in rooms, asking the sink
  // for room at the first record of each.
  void place_block(std::size_t b) {
    RoundBlock& block = round()[b];
    std::uint64_t ordinal = 0;
    while (ordinal < block.accepted) {
      if (room_used_ * entry_length_ == room_.size()) {
        // A full room is built and handed over before the next is asked for,
        // which may spill a run: up to the record that filled it.
        if (room_used_ != 0) {
          build_room();
          RoundBlock& filled = *last_placed_block_;
          finish_room(filled.base + index_of_accepted(filled, last_placed_ordinal_) + 1);
        }
        const std::uint64_t first = block.base + index_of_accepted(block, ordinal) + 1;
        show_progress_through(first);
        item_ = static_cast<std::uint32_t>(first);
        // One more than the round can give: the room ends before the round's
        // last entry only where the sink's table does.
        room_ = sink_.claim_entry_places(static_cast<std::size_t>(accepted_from(b, ordinal) + 1));
      }
      const std::uint64_t count = std::min<std::uint64_t>(room_.size() / entry_length_ - room_used_,
                                                          block.accepted - ordinal);
      block.build_from = ordinal;
      block.build_to = ordinal + count;
      block.build_index = index_of_accepted(block, ordinal);
      block.room_part = room_.data() + room_used_ * entry_length_;
      room_used_ += count;
      ordinal += count;
      last_placed_block_ = &block;
      last_placed_ordinal_ = ordinal - 1;
    }
  }

  // The bytes after the end-of-input record in block b and the blocks read
  // after it go back to the source, and so does a read after them that
  // failed.
  void put_back_after(std::size_t b) {
    std::vector<std::uint8_t> rest;
    std::exception_ptr failure;
    const RoundBlock& ending = round()[b];
    const std::size_t after = static_cast<std::size_t>(*ending.end_index + 1) * length_;
    if (ending.got > after) {
      rest.insert(rest.end(), ending.bytes.data() + after, ending.bytes.data() + ending.got);
    }
    for (std::size_t later = b + 1; later < round().size() && round()[later].read; ++later) {
      const RoundBlock& block = round()[later];
      if (block.failure) {
        failure = block.failure;
        break;
      }
      rest.insert(rest.end(), block.bytes.data(), block.bytes.data() + block.got);
    }
    blocks_.put_back(rest, failure);
  }

  [[noreturn]] void throw_beyond_last_record() const {
    throw_no_end_of_input_record(walked_, settings_.beyond_limit_hint);
  }

  SharedBlocks& blocks_;
  const EntryBuilder& builder_;
  const ScanSettings& settings_;
  EntrySink& sink_;
  ScanListener& listener_;
  WorkerPool& pool_;
  std::size_t length_;
  std::size_t entry_length_;
  EndOfInputRule end_of_input_;
  std::size_t threads_;
  // The round being walked and built, and the one read meanwhile.
  std::array<Round, 2> rounds_;
  std::size_t current_ = 1;
  // The record the scan's own thread handles, as the one-thread scan would.
  std::uint32_t item_ = 0;
  // Records looked at so far, the progress count shown up to a record, and
  // the deleted records found.
  std::uint64_t walked_ = 0;
  std::uint64_t shown_through_ = 0;
  std::uint64_t deleted_ = 0;
  // The room being filled, the entries placed in it, and where the last of
  // them comes from.
  std::span<std::uint8_t> room_;
  std::uint64_t room_used_ = 0;
  RoundBlock* last_placed_block_ = nullptr;
  std::uint64_t last_placed_ordinal_ = 0;
  // The first record whose build failed in the last building, or UINT64_MAX.
  std::atomic<std::uint64_t> first_failed_build_ = UINT64_MAX;
  // The invalid PD and ZD fields of the rooms handed over.
  InvalidFieldTally invalid_fields_;
};

}  // namespace

ScanTally scan_shared_blocks(SharedBlocks& blocks, const EntryBuilder& builder,
                             const ScanSettings& settings, EntrySink& sink, ScanListener& listener,
                             WorkerPool& pool) {
  return SharedScan(blocks, builder, settings, sink, listener, pool).scan();
}

}  // namespace vuvudava
