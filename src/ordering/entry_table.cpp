#include "ordering/entry_table.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

#include "fileio/failure.h"

namespace vuvudava {

namespace {

// With capacity 1 the first entry of a table is not tested, so a table always
// has room for at least two entries.
std::size_t slots_for(std::int32_t capacity) {
  return static_cast<std::size_t>(std::max<std::int32_t>(capacity, 2));
}

// The first eight bytes of an entry as a big-endian number (zeros past a
// shorter entry): comparing these orders most entries without a byte loop.
std::uint64_t leading_bytes(const std::uint8_t* entry, std::size_t length) {
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, entry, std::min<std::size_t>(length, 8));
  if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
  return bytes;
}

}  // namespace

EntryTable::EntryTable(std::size_t entry_length, std::int32_t capacity)
    : entry_length_(entry_length), slots_(slots_for(capacity)) {
  try {
    entries_.resize(slots_ * entry_length);
    leading_.resize(slots_ + 1, 0);
    // Positions 1 .. slots, and one more for the end mark behind a full table.
    order_.resize(slots_ + 2, 0);
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the entry table");
  } catch (const std::length_error&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the entry table");
  }
}

std::span<std::uint8_t> EntryTable::entry(std::int32_t index) {
  assert(index >= 1 && static_cast<std::size_t>(index) <= slots_);
  return {entries_.data() + static_cast<std::size_t>(index - 1) * entry_length_, entry_length_};
}

std::span<const std::uint8_t> EntryTable::entry(std::int32_t index) const {
  assert(index >= 1 && static_cast<std::size_t>(index) <= slots_);
  return {entries_.data() + static_cast<std::size_t>(index - 1) * entry_length_, entry_length_};
}

std::span<std::uint8_t> EntryTable::claim_slot() {
  if (static_cast<std::size_t>(entry_count_) >= slots_) {
    throw Failure(FailureKind::out_of_string_space, "entry table full");
  }
  ++entry_count_;
  ++total_entry_count_;
  return entry(entry_count_);
}

bool EntryTable::insert_entry(std::int32_t capacity) {
  const std::int32_t n = entry_count_;
  assert(n >= 1);
  std::uint16_t* const order = order_.data();
  const std::uint8_t* const base = entries_.data();
  const std::size_t length = entry_length_;
  const std::uint8_t* const added = base + static_cast<std::size_t>(n - 1) * length;
  const std::uint64_t added_leading = leading_bytes(added, length);
  leading_[static_cast<std::size_t>(n)] = added_leading;
  if (n == 1) {
    order[1] = 1;
    return false;
  }
  // Entries of a job all have the same length, so byte order is the order of
  // their leading eight bytes, then memcmp order of the rest. Index 0 is the
  // empty entry, smaller than every other.
  auto compare_at = [&](std::int32_t position) {
    const std::uint16_t index = order[position];
    if (index == 0) return -1;
    const std::uint64_t held = leading_[index];
    if (held != added_leading) return held < added_leading ? -1 : 1;
    if (length <= 8) return 0;
    return std::memcmp(base + static_cast<std::size_t>(index - 1) * length + 8, added + 8,
                       length - 8);
  };

  // Narrow the range by halves; the forward advance below finds the place.
  std::int32_t hi = n;
  std::int32_t lo = 1;
  std::int32_t mid = (lo + hi) / 2;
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

  // Step past every entry not greater than the new one; the end mark stops it,
  // so an entry equal to held ones goes after them.
  while (order[mid] != 0 && compare_at(mid) <= 0) ++mid;

  // Positions mid .. n move up by one; position n held the end mark, which
  // lands at n + 1.
  std::memmove(order + mid + 1, order + mid,
               static_cast<std::size_t>(n - mid + 1) * sizeof(std::uint16_t));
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
