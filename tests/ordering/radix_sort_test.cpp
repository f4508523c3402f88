#include "ordering/radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vuvudava {
namespace {

using Entry = std::vector<std::uint8_t>;

std::vector<std::uint8_t> joined(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> bytes;
  for (const Entry& entry : entries) bytes.insert(bytes.end(), entry.begin(), entry.end());
  return bytes;
}

// Sorts entries with radix_sort and compares with std::sort of the same
// byte strings; the workspace is filled with garbage first.
void expect_sorted_like_std_sort(std::vector<Entry> entries, const std::string& name) {
  const std::size_t length = entries.empty() ? 1 : entries.front().size();
  std::vector<std::uint8_t> bytes = joined(entries);
  std::vector<std::uint8_t> workspace(bytes.size(), 0xA5);
  radix_sort(bytes, workspace, length);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(bytes, joined(entries)) << name;
}

// count entries: key bytes drawn from values, then a 4-byte record number.
std::vector<Entry> random_entries(std::size_t count, std::size_t key_length,
                                  const std::vector<std::uint8_t>& values, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    Entry entry(key_length + 4);
    for (std::size_t b = 0; b < key_length; ++b) entry[b] = values[random() % values.size()];
    for (std::size_t b = 0; b < 4; ++b)
      entry[key_length + b] = static_cast<std::uint8_t>((i + 1) >> (8 * b));
    entries.push_back(std::move(entry));
  }
  return entries;
}

TEST(RadixSort, SortsLikeByteStrings) {
  std::vector<std::uint8_t> all_bytes(256);
  for (int b = 0; b < 256; ++b)
    all_bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  const std::vector<std::uint8_t> extremes = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  struct Case {
    const char* name;
    std::size_t count;
    std::size_t key_length;
    std::vector<std::uint8_t> values;
  };
  // Counts around the size below which groups are sorted by comparison, keys
  // of every length class of the word comparisons, few and many key values.
  const std::vector<Case> cases = {
      {"no entries", 0, 3, extremes},
      {"one entry", 1, 3, extremes},
      {"two entries", 2, 3, extremes},
      {"23 entries", 23, 2, extremes},
      {"24 entries", 24, 2, extremes},
      {"25 entries", 25, 2, extremes},
      {"no key", 3000, 0, extremes},
      {"short keys, few values", 5000, 3, extremes},
      {"7-byte keys", 4000, 7, all_bytes},
      {"12-byte keys", 4000, 12, all_bytes},
      {"17-byte keys, few values", 20000, 17, extremes},
      {"many equal keys", 20000, 6, {'A'}},
      {"long keys of two values", 3000, 300, {' ', '!'}},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    expect_sorted_like_std_sort(random_entries(c.count, c.key_length, c.values, seed++), c.name);
  }
}

TEST(RadixSort, LongSharedPrefixesAndEqualEntries) {
  // 2,000-byte keys that differ only at one late byte, or nowhere: the shared
  // bytes are stepped over at once, and equal entries stay side by side.
  std::vector<Entry> late(600, Entry(2000, 'x'));
  std::mt19937 random(5);
  for (Entry& entry : late) entry[1990] = static_cast<std::uint8_t>(random() % 3);
  expect_sorted_like_std_sort(late, "keys that differ at byte 1990");

  std::vector<Entry> staircase;
  for (std::size_t i = 0; i < 300; ++i) {
    // Entry i leaves the group at byte i: a split at every depth.
    Entry entry(400, 'b');
    entry[i] = 'a';
    staircase.push_back(entry);
  }
  expect_sorted_like_std_sort(staircase, "a split at every byte");

  expect_sorted_like_std_sort(std::vector<Entry>(100, Entry(9, 0x42)), "all equal");
}

TEST(RadixSort, PrintableKeysOfTheClassicRecord) {
  std::vector<std::uint8_t> printable;
  for (int b = 0x20; b < 0x7F; ++b) printable.push_back(static_cast<std::uint8_t>(b));
  expect_sorted_like_std_sort(random_entries(60000, 10, printable, 11), "10 printable bytes");
}

TEST(RadixSort, SharedByThreadsLikeOneThread) {
  // Large enough for the threads to split the entries between them: keys
  // that part at the first byte, after a long shared prefix, at a byte most
  // of them share (one bucket larger than a thread's share), and not at all.
  std::vector<std::uint8_t> printable;
  for (int b = 0x20; b < 0x7F; ++b) printable.push_back(static_cast<std::uint8_t>(b));
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  std::vector<Case> cases = {
      {"printable keys", random_entries(200000, 10, printable, 3)},
      {"few values", random_entries(120000, 3, {0x00, 0xFF}, 4)},
      {"no key", random_entries(70000, 0, {0}, 5)},
  };
  std::vector<Entry> prefixed = random_entries(100000, 30, printable, 6);
  for (Entry& entry : prefixed) std::fill(entry.begin(), entry.begin() + 20, 'p');
  cases.push_back({"a shared prefix of 20 bytes", prefixed});
  std::vector<Entry> skewed = random_entries(150000, 8, printable, 7);
  for (std::size_t i = 0; i < skewed.size(); ++i) {
    if (i % 10 != 0) skewed[i][0] = 'A';
  }
  cases.push_back({"most entries in one bucket", skewed});
  for (const Case& c : cases) {
    std::vector<Entry> expected = c.entries;
    std::sort(expected.begin(), expected.end());
    const std::size_t length = c.entries.front().size();
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      WorkerPool pool(threads);
      std::vector<std::uint8_t> bytes = joined(c.entries);
      std::vector<std::uint8_t> workspace(bytes.size(), 0xA5);
      radix_sort(bytes, workspace, length, pool);
      EXPECT_TRUE(bytes == joined(expected)) << c.name << ", " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace vuvudava
