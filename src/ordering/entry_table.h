// EntryTable: the entries the ordered insertion holds in memory, and the order
// table of 16-bit entry indexes that puts them in ascending order without
// moving them.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vuvudava {

// The entries held in memory and the order table that puts them in ascending
// order. Entries live in one contiguous buffer, index i (1-based) at bytes
// (i - 1) * entry_length; the order table holds 16-bit entry indexes, and
// ordering moves only those, never the entries.
class EntryTable {
 public:
  // Room for max(capacity, 2) entries: with capacity 1 a table holds two
  // entries before it is spilled. Throws Failure out_of_string_space when the
  // memory cannot be had.
  EntryTable(std::size_t entry_length, std::int32_t capacity);

  std::size_t entry_length() const { return entry_length_; }
  std::int32_t entry_count() const { return entry_count_; }
  std::int32_t total_entry_count() const { return total_entry_count_; }

  // The entry at table index (1 .. entry count).
  std::span<std::uint8_t> entry(std::int32_t index);
  std::span<const std::uint8_t> entry(std::int32_t index) const;

  // Raises the entry count and the total entry count by 1 and returns the place
  // of the new entry (index = the new entry count). Throws Failure
  // out_of_string_space when the table already holds max(capacity, 2) entries.
  std::span<std::uint8_t> claim_place();

  // Places the table has room for before claim_place() fails: max(capacity, 2)
  // less the entry count.
  std::size_t free_places() const { return places_ - static_cast<std::size_t>(entry_count_); }
  // The next count places (count <= free_places()), one after another, in which
  // the entries that claim_place() will return are built beforehand.
  std::span<std::uint8_t> places_after_held(std::size_t count);

  // Puts the entry at index = entry count in its place in the order table and
  // makes the capacity test: true when the table is now full and must be
  // spilled. The first entry of a table is never tested.
  bool insert_entry(std::int32_t capacity);

  // Order positions 1 .. entry count: the entry indexes in ascending entry order.
  std::span<const std::uint16_t> order_positions() const;
  // The entries 1 .. entry count as stored, in the order they came.
  std::span<const std::uint8_t> storage() const;

  // Empties the table after a spill: entry count 0, order table all end marks.
  void clear();

 private:
  std::size_t entry_length_;
  // Entries the buffer has room for: max(capacity, 2).
  std::size_t places_;
  std::int32_t entry_count_ = 0;
  std::int32_t total_entry_count_ = 0;
  std::vector<std::uint8_t> entries_;
  // leading_[i] is entry i's first eight bytes as a big-endian number.
  std::vector<std::uint64_t> leading_;
  // order_[p] is order position p; order_[0] is unused.
  std::vector<std::uint16_t> order_;
};

}  // namespace vuvudava
