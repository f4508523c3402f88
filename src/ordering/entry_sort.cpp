#include "ordering/entry_sort.h"

#include <array>
#include <cassert>
#include <cstring>
#include <vector>

#include "ordering/entry_words.h"

namespace vuvudava {

namespace {

// Groups of at most this many entries are sorted by comparison: below it a
// pass over 256 byte values costs more than it saves.
constexpr std::size_t small_group = 24;

// Entries that agree on their bytes before depth, waiting to be sorted.
struct Group {
  std::uint8_t* data;   // where the entries are now
  std::uint8_t* other;  // the same place in the other buffer
  std::size_t count;
  std::size_t depth;
  bool result_in_data;  // whether the sorted entries end up at data or at other
};

class EntrySort {
 public:
  explicit EntrySort(std::size_t entry_length) : entry_length_(entry_length) {}

  void sort(Group whole) {
    pending_.push_back(whole);
    while (!pending_.empty()) {
      const Group group = pending_.back();
      pending_.pop_back();
      split(group);
    }
  }

 private:
  std::uint8_t* at(std::uint8_t* base, std::size_t index) const {
    return base + index * entry_length_;
  }

  // Entries of 8 to 16 bytes, the usual ones, as two overlapping words.
  void copy_entry(std::uint8_t* to, const std::uint8_t* from) const {
    const std::size_t length = entry_length_;
    if (length >= 8 && length <= 16) {
      std::uint64_t head = 0;
      std::uint64_t tail = 0;
      std::memcpy(&head, from, sizeof head);
      std::memcpy(&tail, from + length - 8, sizeof tail);
      std::memcpy(to, &head, sizeof head);
      std::memcpy(to + length - 8, &tail, sizeof tail);
    } else {
      std::memcpy(to, from, length);
    }
  }

  // Leaves the group's entries, as they are, where its result belongs.
  void keep(const Group& group) const {
    if (!group.result_in_data) std::memcpy(group.other, group.data, group.count * entry_length_);
  }

  // The end of the bytes from group.depth on that all its entries share.
  std::size_t shared_bytes_end(const Group& group) const {
    const std::uint8_t* const first = group.data;
    std::size_t end = entry_length_;
    for (std::size_t i = 1; i < group.count && end > group.depth; ++i) {
      const std::uint8_t* const entry = at(group.data, i);
      std::size_t position = group.depth;
      while (position + 8 <= end &&
             big_endian_word(entry + position) == big_endian_word(first + position)) {
        position += 8;
      }
      while (position < end && entry[position] == first[position]) ++position;
      end = position;
    }
    return end;
  }

  // Insertion sort of pointers to the entries, then one copy in order.
  void sort_small(const Group& group) {
    const std::size_t count = group.count;
    std::array<const std::uint8_t*, small_group> order;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* const entry = at(group.data, i);
      std::size_t j = i;
      while (j > 0 && compare_entries_from(order[j - 1], entry, group.depth, entry_length_) > 0) {
        order[j] = order[j - 1];
        --j;
      }
      order[j] = entry;
    }
    for (std::size_t i = 0; i < count; ++i) copy_entry(at(group.other, i), order[i]);
    if (group.result_in_data) std::memcpy(group.data, group.other, count * entry_length_);
  }

  void split(Group group) {
    for (;;) {
      if (group.count <= small_group) {
        sort_small(group);
        return;
      }
      if (group.depth >= entry_length_) {
        keep(group);  // all equal
        return;
      }
      std::array<std::size_t, 256> counts{};
      const std::uint8_t* const bytes = group.data + group.depth;
      for (std::size_t i = 0; i < group.count; ++i) ++counts[bytes[i * entry_length_]];
      if (counts[bytes[0]] == group.count) {
        group.depth = shared_bytes_end(group);
        continue;
      }
      std::array<std::size_t, 256> next;
      std::size_t start = 0;
      for (std::size_t value = 0; value < 256; ++value) {
        next[value] = start;
        start += counts[value];
      }
      for (std::size_t i = 0; i < group.count; ++i) {
        copy_entry(at(group.other, next[bytes[i * entry_length_]]++), at(group.data, i));
      }
      // The buckets now lie in the other buffer, in byte order.
      std::size_t first = 0;
      for (std::size_t value = 0; value < 256; ++value) {
        const std::size_t count = counts[value];
        if (count == 0) continue;
        pending_.push_back({at(group.other, first), at(group.data, first), count, group.depth + 1,
                            !group.result_in_data});
        first += count;
      }
      return;
    }
  }

  std::size_t entry_length_;
  std::vector<Group> pending_;
};

}  // namespace

void sort_entries(std::span<std::uint8_t> entries, std::span<std::uint8_t> workspace,
                  std::size_t entry_length) {
  assert(entry_length >= 1 && entries.size() % entry_length == 0);
  assert(workspace.size() >= entries.size());
  const std::size_t count = entries.size() / entry_length;
  if (count < 2) return;
  EntrySort(entry_length).sort({entries.data(), workspace.data(), count, 0, true});
}

}  // namespace vuvudava
