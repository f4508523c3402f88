#include "ordering/run_tournament.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vuvudava {
namespace {

using Entry = std::vector<std::uint8_t>;

// The choice made by looking at every run in turn: the smallest current entry,
// the lowest run among equal ones, end entries passed over; 0 when none is left.
std::int32_t scan_winner(const std::vector<Entry>& current) {
  std::int32_t winner = 0;
  for (std::int32_t run = 1; run <= static_cast<std::int32_t>(current.size()); ++run) {
    const Entry& entry = current[static_cast<std::size_t>(run - 1)];
    if (entry == Entry(entry.size(), 0)) continue;
    if (winner == 0 || entry < current[static_cast<std::size_t>(winner - 1)]) winner = run;
  }
  return winner;
}

// Two-byte entries from few values, so equal entries in several runs are
// common; value 0 0 is the end entry.
Entry random_entry(std::mt19937& random, int end_entry_one_in) {
  if (std::uniform_int_distribution<int>(1, end_entry_one_in)(random) == 1) return {0, 0};
  static constexpr std::uint8_t bytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(bytes) - 1);
  Entry entry = {bytes[pick(random)], bytes[pick(random)]};
  if (entry == Entry{0, 0}) entry[1] = 0x01;
  return entry;
}

TEST(RunTournamentTest, ChoosesWhatAScanOverAllRunsChooses) {
  for (const std::int32_t runs : {1, 2, 3, 5, 7, 8, 9, 50, 63, 64, 65, 100}) {
    SCOPED_TRACE(::testing::Message() << runs << " runs");
    std::mt19937 random(static_cast<std::uint32_t>(runs));
    // Each run's entries stay in place until replaced, as the tournament needs.
    std::vector<Entry> current(static_cast<std::size_t>(runs));
    RunTournament tournament(2, runs);
    for (std::int32_t run = 1; run <= runs; ++run) {
      current[static_cast<std::size_t>(run - 1)] = random_entry(random, 4);
      tournament.set_entry(run, current[static_cast<std::size_t>(run - 1)]);
    }
    tournament.start();

    for (int step = 0; step < 20 * runs + 20; ++step) {
      const std::int32_t expected = scan_winner(current);
      ASSERT_EQ(tournament.winner(), expected) << "step " << step;
      if (expected == 0) break;
      Entry& entry = current[static_cast<std::size_t>(expected - 1)];
      ASSERT_EQ(tournament.winner_entry().data(), entry.data());
      // The winner's next entry may be smaller, equal or greater: the
      // tournament does not rely on runs being in order.
      entry = random_entry(random, 6);
      tournament.replace_winner(entry);
    }
  }
}

// Longer entries whose leading eight bytes are often equal (all 0xFF among
// them), so that matches are decided past the leading word or by run number.
Entry random_long_entry(std::mt19937& random, std::size_t length, int end_entry_one_in) {
  if (std::uniform_int_distribution<int>(1, end_entry_one_in)(random) == 1) {
    return Entry(length, 0);
  }
  static constexpr std::uint8_t bytes[] = {0x00, 0x7F, 0xFF};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(bytes) - 1);
  const std::uint8_t leading = bytes[pick(random)];
  Entry entry(length, leading);
  for (std::size_t i = 8; i < length; ++i) entry[i] = bytes[pick(random)];
  if (entry == Entry(length, 0)) entry[length - 1] = 0x01;
  return entry;
}

TEST(RunTournamentTest, LongEntriesAreOrderedByAllTheirBytes) {
  for (const std::size_t length : {8u, 9u, 15u, 16u, 17u, 22u, 40u}) {
    SCOPED_TRACE(::testing::Message() << length << "-byte entries");
    constexpr std::int32_t runs = 33;
    std::mt19937 random(static_cast<std::uint32_t>(length));
    std::vector<Entry> current(runs);
    RunTournament tournament(length, runs);
    for (std::int32_t run = 1; run <= runs; ++run) {
      current[static_cast<std::size_t>(run - 1)] = random_long_entry(random, length, 5);
      tournament.set_entry(run, current[static_cast<std::size_t>(run - 1)]);
    }
    tournament.start();
    for (int step = 0; step < 2000; ++step) {
      const std::int32_t expected = scan_winner(current);
      ASSERT_EQ(tournament.winner(), expected) << "step " << step;
      if (expected == 0) break;
      Entry& entry = current[static_cast<std::size_t>(expected - 1)];
      entry = random_long_entry(random, length, 40);
      tournament.replace_winner(entry);
    }
  }
}

TEST(RunTournamentTest, ExhaustedRunsNeverWin) {
  const std::vector<Entry> entries = {{0x05, 1}, {0x01, 1}, {0x01, 1}, {0x00, 0}};
  RunTournament tournament(2, 4);
  for (std::int32_t run = 1; run <= 4; ++run) tournament.set_entry(run, entries[run - 1]);
  tournament.set_exhausted(1);
  tournament.start();
  // Equal entries: the lower run goes first; run 4 holds the end entry.
  EXPECT_EQ(tournament.winner(), 2);
  tournament.exhaust_winner();
  EXPECT_EQ(tournament.winner(), 3);
  tournament.exhaust_winner();
  EXPECT_EQ(tournament.winner(), 0);
}

}  // namespace
}  // namespace vuvudava
