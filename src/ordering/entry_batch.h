// EntryBatch: the entries an ordering chooses one after another (a merge's
// winners, the table's entries in order), handed to the index a batch at a
// time, so that a line costs no call of its own.

#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ordering/index_sink.h"

namespace vuvudava {

// Entries in ascending order on their way to the index: add() keeps where
// each lies, and a full batch or hand_over() writes their lines. An entry
// must stay where it lies until it is handed over; a merge hands the batch
// over before every read, which may overwrite its entries, so that the
// writes and the reads reach the host in the order a line at a time gives.
class EntryBatch {
 public:
  static constexpr std::size_t most_entries = 512;

  EntryBatch(IndexSink& index, std::size_t entry_length)
      : index_(index), entry_length_(entry_length) {}

  void add(std::span<const std::uint8_t> entry) {
    assert(entry.size() == entry_length_);
    entries_[held_++] = entry.data();
    if (held_ == most_entries) hand_over();
  }

  // Writes the lines of the entries added since the last hand-over; a
  // failure passes through as the index gives it.
  void hand_over() {
    if (held_ == 0) return;
    const std::size_t held = held_;
    held_ = 0;
    index_.write_entries({entries_.data(), held}, entry_length_);
  }

 private:
  IndexSink& index_;
  std::size_t entry_length_;
  std::size_t held_ = 0;
  std::array<const std::uint8_t*, most_entries> entries_;
};

}  // namespace vuvudava
