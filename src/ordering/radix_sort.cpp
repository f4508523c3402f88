// The radix sort's passes: a bucket per byte value, bytes a whole group shares
// stepped over, small groups sorted by comparison; and the first passes of a
// large group shared by the threads, each counting and moving its own range.

#include "ordering/radix_sort.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <vector>

#include "base/short_copy.h"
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

class RadixSort {
 public:
  explicit RadixSort(std::size_t entry_length) : entry_length_(entry_length) {}

  void sort(Group whole) {
    pending_.push_back(whole);
    while (!pending_.empty()) {
      const Group group = pending_.back();
      pending_.pop_back();
      split(group);
    }
  }

  std::uint8_t* at(std::uint8_t* base, std::size_t index) const {
    return base + index * entry_length_;
  }

  void copy_entry(std::uint8_t* to, const std::uint8_t* from) const {
    copy_short_bytes(to, from, entry_length_);
  }

  // Leaves the group's entries, as they are, where its result belongs.
  void keep(const Group& group) const {
    if (!group.result_in_data) std::memcpy(group.other, group.data, group.count * entry_length_);
  }

  // The end of the bytes from depth on that entries first .. first + count - 1
  // of data share with reference.
  std::size_t shared_bytes_end(const std::uint8_t* reference, const std::uint8_t* data,
                               std::size_t count, std::size_t depth, std::size_t end) const {
    for (std::size_t i = 0; i < count && end > depth; ++i) {
      const std::uint8_t* const entry = data + i * entry_length_;
      std::size_t position = depth;
      while (position + 8 <= end &&
             big_endian_word(entry + position) == big_endian_word(reference + position)) {
        position += 8;
      }
      while (position < end && entry[position] == reference[position]) ++position;
      end = position;
    }
    return end;
  }

 private:
  // The end of the bytes from group.depth on that all its entries share.
  std::size_t shared_bytes_end(const Group& group) const {
    return shared_bytes_end(group.data, group.data + entry_length_, group.count - 1, group.depth,
                            entry_length_);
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

void radix_sort(std::span<std::uint8_t> entries, std::span<std::uint8_t> workspace,
                std::size_t entry_length) {
  assert(entry_length >= 1 && entries.size() % entry_length == 0);
  assert(workspace.size() >= entries.size());
  const std::size_t count = entries.size() / entry_length;
  if (count < 2) return;
  RadixSort(entry_length).sort({entries.data(), workspace.data(), count, 0, true});
}

namespace {

// Groups of fewer entries than this are sorted by one thread: below it the
// threads would wait for each other longer than they work.
constexpr std::size_t least_shared_group = std::size_t{1} << 15;

// The radix passes of one large group, shared by the pool's threads: each
// thread counts the bytes of its range of the group, and moves its range into
// the buckets at the places its counts and the counts of the ranges before it
// give, so that the buckets are as one thread would make them.
class SharedSplit {
 public:
  SharedSplit(const RadixSort& sort, std::size_t entry_length, WorkerPool& pool)
      : sort_(sort), entry_length_(entry_length), pool_(pool) {}

  // Moves group's entries into buckets by the first byte from group.depth on
  // that tells them apart, and appends the buckets to groups; a group whose
  // entries are all equal is left where its result belongs.
  void split(Group group, std::vector<Group>& groups) {
    const std::size_t ranges = std::min<std::size_t>(
        pool_.threads(), std::max<std::size_t>(1, group.count / (least_shared_group / 4)));
    auto range_begin = [&](std::size_t range) { return group.count * range / ranges; };

    // The bytes all entries share are stepped over.
    std::vector<std::size_t> shared_ends(ranges, entry_length_);
    pool_.run(ranges, [&](std::size_t range) {
      const std::size_t begin = range_begin(range);
      shared_ends[range] =
          sort_.shared_bytes_end(group.data, sort_.at(group.data, begin),
                                 range_begin(range + 1) - begin, group.depth, entry_length_);
    });
    group.depth = *std::min_element(shared_ends.begin(), shared_ends.end());
    if (group.depth >= entry_length_) {
      sort_.keep(group);
      return;
    }

    std::vector<std::array<std::size_t, 256>> counts(ranges);
    pool_.run(ranges, [&](std::size_t range) {
      std::array<std::size_t, 256>& mine = counts[range];
      mine.fill(0);
      const std::uint8_t* const bytes = group.data + group.depth;
      for (std::size_t i = range_begin(range); i < range_begin(range + 1); ++i) {
        ++mine[bytes[i * entry_length_]];
      }
    });
    // Where each range's entries of each byte value go.
    std::array<std::size_t, 256> bucket_start{};
    std::size_t start = 0;
    for (std::size_t value = 0; value < 256; ++value) {
      bucket_start[value] = start;
      for (std::size_t range = 0; range < ranges; ++range) {
        const std::size_t count = counts[range][value];
        counts[range][value] = start;
        start += count;
      }
    }
    pool_.run(ranges, [&](std::size_t range) {
      std::array<std::size_t, 256>& next = counts[range];
      const std::uint8_t* const bytes = group.data + group.depth;
      for (std::size_t i = range_begin(range); i < range_begin(range + 1); ++i) {
        sort_.copy_entry(sort_.at(group.other, next[bytes[i * entry_length_]]++),
                         sort_.at(group.data, i));
      }
    });
    for (std::size_t value = 0; value < 256; ++value) {
      const std::size_t first = bucket_start[value];
      const std::size_t end = value == 255 ? group.count : bucket_start[value + 1];
      if (end == first) continue;
      groups.push_back({sort_.at(group.other, first), sort_.at(group.data, first), end - first,
                        group.depth + 1, !group.result_in_data});
    }
  }

 private:
  const RadixSort& sort_;
  std::size_t entry_length_;
  WorkerPool& pool_;
};

}  // namespace

void radix_sort(std::span<std::uint8_t> entries, std::span<std::uint8_t> workspace,
                std::size_t entry_length, WorkerPool& pool) {
  assert(entry_length >= 1 && entries.size() % entry_length == 0);
  assert(workspace.size() >= entries.size());
  const std::size_t count = entries.size() / entry_length;
  if (pool.threads() == 1 || count < 2 * least_shared_group) {
    radix_sort(entries, workspace, entry_length);
    return;
  }
  const RadixSort layout(entry_length);
  SharedSplit shared(layout, entry_length, pool);
  // A group larger than a thread's share is split by all threads; the rest
  // are sorted one group to a thread, the largest first.
  const std::size_t share = std::max(least_shared_group, count / pool.threads());
  std::vector<Group> large = {{entries.data(), workspace.data(), count, 0, true}};
  std::vector<Group> small;
  while (!large.empty()) {
    const Group group = large.back();
    large.pop_back();
    std::vector<Group> buckets;
    shared.split(group, buckets);
    for (const Group& bucket : buckets) {
      if (bucket.count > share && bucket.depth < entry_length) {
        large.push_back(bucket);
      } else {
        small.push_back(bucket);
      }
    }
  }
  std::sort(small.begin(), small.end(),
            [](const Group& a, const Group& b) { return a.count > b.count; });
  pool.run(small.size(), [&](std::size_t i) { RadixSort(entry_length).sort(small[i]); });
}

}  // namespace vuvudava
