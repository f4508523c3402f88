#include "ordering/entry_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"

namespace vuvudava {
namespace {

using Entry = std::vector<std::uint8_t>;

// A sort entry: the key bytes, then the record number low byte first.
Entry make_entry(const std::string& key, std::uint16_t record) {
  Entry entry(key.begin(), key.end());
  entry.push_back(static_cast<std::uint8_t>(record & 0xFF));
  entry.push_back(static_cast<std::uint8_t>(record >> 8));
  return entry;
}

// Stores the entry as the scan does and returns the capacity test's answer.
bool add(EntryTable& table, const Entry& entry, std::int32_t capacity) {
  const std::span<std::uint8_t> place = table.claim_place();
  EXPECT_EQ(place.size(), entry.size());
  std::copy(entry.begin(), entry.end(), place.begin());
  return table.insert_entry(capacity);
}

std::vector<std::uint16_t> positions(const EntryTable& table) {
  const auto span = table.order_positions();
  return {span.begin(), span.end()};
}

// The held entries read in order-table order.
std::vector<Entry> in_order(const EntryTable& table) {
  std::vector<Entry> result;
  for (const std::uint16_t index : table.order_positions()) {
    const auto entry = table.entry(index);
    result.emplace_back(entry.begin(), entry.end());
  }
  return result;
}

TEST(EntryTableTest, InsertsEachEntryInPlaceAndKeepsTheEndMark) {
  EntryTable table(3, 10);
  add(table, make_entry("B", 1), 10);
  add(table, make_entry("A", 2), 10);
  add(table, make_entry("C", 3), 10);

  EXPECT_EQ(positions(table), (std::vector<std::uint16_t>{2, 1, 3}));
  // Position count + 1 lies just behind the span of held positions.
  EXPECT_EQ(table.order_positions().data()[3], 0);
  EXPECT_EQ(table.entry_count(), 3);
  EXPECT_EQ(table.total_entry_count(), 3);
  // Entries stay where they arrived; only the order table moves.
  const Entry stored(table.storage().begin(), table.storage().end());
  EXPECT_EQ(stored, (Entry{'B', 1, 0, 'A', 2, 0, 'C', 3, 0}));
}

struct PlacementCase {
  const char* name;
  std::vector<std::string> held;  // keys in arrival order, records 1, 2, ...
  std::string added;              // key of the last entry
  std::size_t expected_position;  // 1-based order position of the last entry
};

TEST(EntryTableTest, PutsTheNewEntryAtItsOrderPosition) {
  // Every entry gets record number 1, so equal keys make equal entries.
  const std::vector<PlacementCase> cases = {
      {"smaller than all", {"M", "P", "K", "T", "R"}, "A", 1},
      {"greater than all", {"M", "P", "K", "T", "R"}, "Z", 6},
      {"between two", {"M", "P", "K", "T", "R"}, "N", 3},
      {"greater than all of two", {"M"}, "N", 2},
      {"smaller than the only one", {"M"}, "L", 1},
      {"equal goes after equals", {"A", "B", "B", "B", "C", "D"}, "B", 5},
      {"equal to the largest", {"A", "D", "D"}, "D", 4},
      {"equal to the smallest", {"A", "A", "D", "E", "F", "G", "H"}, "A", 3},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    EntryTable table(3, 20);
    for (const std::string& key : c.held) add(table, make_entry(key, 1), 20);
    add(table, make_entry(c.added, 1), 20);

    const auto order = positions(table);
    ASSERT_EQ(order.size(), c.held.size() + 1);
    EXPECT_EQ(order[c.expected_position - 1], c.held.size() + 1);
    const auto entries = in_order(table);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
  }
}

TEST(EntryTableTest, EqualKeysAreOrderedByTheRecordNumberBytes) {
  EntryTable table(4, 10);
  add(table, make_entry("KK", 1), 10);    // suffix 01 00
  add(table, make_entry("KK", 256), 10);  // suffix 00 01
  add(table, make_entry("KK", 2), 10);    // suffix 02 00
  EXPECT_EQ(positions(table), (std::vector<std::uint16_t>{2, 1, 3}));
}

TEST(EntryTableTest, ReportsFullOnlyWhenTheCountReachesTheCapacity) {
  struct Case {
    std::int32_t capacity;
    std::int32_t full_at;  // the entry whose insertion reports full
  };
  // The first entry of a table is never tested, so capacity 1 fills at two.
  const std::vector<Case> cases = {{1, 2}, {2, 2}, {3, 3}, {500, 500}, {999, 999}};
  for (const Case& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity));
    EntryTable table(6, c.capacity);
    for (std::int32_t i = 1; i <= c.full_at; ++i) {
      // Descending keys put every entry at position 1, the heaviest shift.
      const bool full = add(table, make_entry(std::to_string(9999 - i), 1), c.capacity);
      ASSERT_EQ(full, i == c.full_at) << "entry " << i;
    }
    // The storage is used up: one more entry has no room.
    try {
      table.claim_place();
      ADD_FAILURE() << "claim_place succeeded on a full table";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::out_of_string_space);
    }
  }
}

TEST(EntryTableTest, ClearEmptiesTheTableButKeepsTheTotalCount) {
  EntryTable table(3, 4);
  for (const char* key : {"D", "A", "C", "B"}) add(table, make_entry(key, 1), 4);
  table.clear();
  EXPECT_EQ(table.entry_count(), 0);
  EXPECT_EQ(table.total_entry_count(), 4);
  EXPECT_TRUE(table.order_positions().empty());
  EXPECT_TRUE(table.storage().empty());

  // A fresh table starts at index 1 again; no position of the old one survives.
  add(table, make_entry("Z", 5), 4);
  add(table, make_entry("Y", 6), 4);
  EXPECT_EQ(positions(table), (std::vector<std::uint16_t>{2, 1}));
  EXPECT_EQ(table.order_positions().data()[2], 0);
  EXPECT_EQ(table.total_entry_count(), 6);
}

TEST(EntryTableTest, RandomInsertionsMatchASortOfTheSameEntries) {
  constexpr std::int32_t capacity = 999;
  std::mt19937 random(20240611);
  EntryTable table(5, capacity);
  std::uint16_t record = 0;
  // Several tables in a row, as the scan fills and spills them; a narrow
  // alphabet makes many equal keys, told apart by their record numbers.
  for (const std::int32_t count : {capacity, 317, 2}) {
    SCOPED_TRACE("table of " + std::to_string(count));
    table.clear();
    std::vector<Entry> expected;
    for (std::int32_t i = 0; i < count; ++i) {
      std::string key(3, ' ');
      for (char& c : key) c = static_cast<char>('A' + random() % 4);
      expected.push_back(make_entry(key, ++record));
      ASSERT_EQ(add(table, expected.back(), capacity), i + 1 == capacity);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(in_order(table), expected);
  }
}

TEST(EntryTableTest, LongEntriesAreOrderedByAllTheirBytes) {
  // Entries that mostly agree in their leading eight bytes, so that the place
  // is decided by the bytes after them, some of them high.
  constexpr std::int32_t capacity = 999;
  std::mt19937 random(20250105);
  for (const std::size_t length : {9u, 16u, 17u, 22u, 33u}) {
    SCOPED_TRACE(::testing::Message() << length << "-byte entries");
    EntryTable table(length, capacity);
    std::vector<Entry> expected;
    for (std::int32_t i = 0; i < 600; ++i) {
      Entry entry(length, 0x41);
      if (random() % 8 == 0) entry[random() % 8] = 0xFF;
      for (std::size_t b = 8; b + 2 < length; ++b) {
        entry[b] = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : random() % 3);
      }
      entry[length - 2] = static_cast<std::uint8_t>(i & 0xFF);
      entry[length - 1] = static_cast<std::uint8_t>(i >> 8);
      expected.push_back(entry);
      add(table, entry, capacity);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(in_order(table), expected);
  }
}

TEST(EntryTableTest, UnsignedByteOrderPutsHighBytesLast) {
  EntryTable table(3, 10);
  add(table, Entry{0x80, 0x01, 0x00}, 10);
  add(table, Entry{0x7F, 0x02, 0x00}, 10);
  add(table, Entry{0xFF, 0x03, 0x00}, 10);
  add(table, Entry{0x00, 0x04, 0x00}, 10);
  EXPECT_EQ(positions(table), (std::vector<std::uint16_t>{4, 2, 1, 3}));
}

}  // namespace
}  // namespace vuvudava
