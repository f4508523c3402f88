// The table's insertion of a new entry: a search by halves over the order
// table on leading words, a step past equal entries, and one move of the
// indexes after its place.

#include "ordering/entry_table.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/failure.h"
#include "ordering/entry_words.h"

namespace vuvudava {

namespace {

// With capacity 1 the first entry of a table is not tested, so a table always
// has room for at least two entries.
std::size_t places_for(std::int32_t capacity) {
  return static_cast<std::size_t>(std::max<std::int32_t>(capacity, 2));
}

}  // namespace

EntryTable::EntryTable(std::size_t entry_length, std::int32_t capacity)
    : entry_length_(entry_length), places_(places_for(capacity)) {
  try {
    entries_.resize(places_ * entry_length);
    leading_.resize(places_ + 1, 0);
    // Positions 1 .. places, and one more for the end mark behind a full table.
    order_.resize(places_ + 2, 0);
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the entry table");
  } catch (const std::length_error&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the entry table");
  }
}

std::span<std::uint8_t> EntryTable::entry(std::int32_t index) {
  assert(index >= 1 && static_cast<std::size_t>(index) <= places_);
  return {entries_.data() + static_cast<std::size_t>(index - 1) * entry_length_, entry_length_};
}

std::span<const std::uint8_t> EntryTable::entry(std::int32_t index) const {
  assert(index >= 1 && static_cast<std::size_t>(index) <= places_);
  return {entries_.data() + static_cast<std::size_t>(index - 1) * entry_length_, entry_length_};
}

std::span<std::uint8_t> EntryTable::claim_place() {
  if (static_cast<std::size_t>(entry_count_) >= places_) {
    throw Failure(FailureKind::out_of_string_space, "entry table full");
  }
  ++entry_count_;
  ++total_entry_count_;
  return entry(entry_count_);
}

std::span<std::uint8_t> EntryTable::places_after_held(std::size_t count) {
  assert(count <= free_places());
  return {entries_.data() + static_cast<std::size_t>(entry_count_) * entry_length_,
          count * entry_length_};
}

bool EntryTable::insert_entry(std::int32_t capacity) {
  const std::int32_t n = entry_count_;
  assert(n >= 1);
  std::uint16_t* const order = order_.data();
  const std::uint64_t* const leading = leading_.data();
  const std::uint8_t* const base = entries_.data();
  const std::size_t length = entry_length_;
  const std::uint8_t* const added = base + static_cast<std::size_t>(n - 1) * length;
  const std::uint64_t added_leading = leading_word(added, length);
  leading_[static_cast<std::size_t>(n)] = added_leading;
  if (n == 1) {
    order[1] = 1;
    return false;
  }
  // Byte order is the order of the leading words, then of the bytes after
  // them. Positions 1 .. n - 1 hold the entries already in the table.
  auto compare_at = [&](std::size_t position) {
    const std::uint16_t index = order[position];
    assert(index != 0);
    const std::uint64_t held = leading[index];
    if (held != added_leading) return held < added_leading ? -1 : 1;
    return compare_after_leading_word(base + static_cast<std::size_t>(index - 1) * length, added,
                                      length);
  };

  // Narrow the range by halves; the forward advance below finds the place.
  // mid stays strictly between lo and hi, so it never reaches position n.
  std::size_t hi = static_cast<std::size_t>(n);
  std::size_t lo = 1;
  std::size_t mid = (lo + hi) / 2;
  while (hi - lo > 1) {
    const int order_of_mid = compare_at(mid);
    if (order_of_mid == 0) break;
    if (order_of_mid > 0) {
      hi = mid;
    } else {
      lo = mid;
    }
    mid = (lo + hi) / 2;
  }

  // Step past every entry not greater than the new one; the end mark at
  // position n stops it, so an entry equal to held ones goes after them.
  while (order[mid] != 0 && compare_at(mid) <= 0) ++mid;

  // Positions mid .. n move up by one; position n held the end mark, which
  // lands at n + 1.
  std::memmove(order + mid + 1, order + mid,
               (static_cast<std::size_t>(n) - mid + 1) * sizeof(std::uint16_t));
  order[mid] = static_cast<std::uint16_t>(n);
  return capacity <= n;
}

std::span<const std::uint16_t> EntryTable::order_positions() const {
  return {order_.data() + 1, static_cast<std::size_t>(entry_count_)};
}

std::span<const std::uint8_t> EntryTable::storage() const {
  return {entries_.data(), static_cast<std::size_t>(entry_count_) * entry_length_};
}

void EntryTable::clear() {
  entry_count_ = 0;
  std::fill(order_.begin(), order_.end(), std::uint16_t{0});
}

}  // namespace vuvudava
