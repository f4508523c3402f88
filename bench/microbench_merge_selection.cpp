// Micro-benchmarks of the merge selection: the tournament that picks the next
// entry among the current entries of many runs, over a whole merge of about
// 32,767 entries cut into runs of one capacity.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ordering/run_tournament.h"

namespace {

using vuvudava::RunTournament;

constexpr std::size_t entry_length = 22;
constexpr std::int32_t total_entries = 32766;

// The runs as the temporary merge file holds them: total_entries random
// entries, cut into runs of capacity entries, each run in ascending order.
std::vector<std::uint8_t> make_runs(std::int32_t capacity) {
  std::vector<std::array<std::uint8_t, entry_length>> entries(
      static_cast<std::size_t>(total_entries));
  std::uint64_t seed = 0x2545F4914F6CDD1DULL;
  for (std::int32_t i = 0; i < total_entries; ++i) {
    auto& entry = entries[static_cast<std::size_t>(i)];
    for (std::size_t b = 0; b + 2 < entry_length; ++b) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      entry[b] = static_cast<std::uint8_t>(seed >> 56);
    }
    const auto record = static_cast<std::uint16_t>(i + 1);
    entry[entry_length - 2] = static_cast<std::uint8_t>(record & 0xFF);
    entry[entry_length - 1] = static_cast<std::uint8_t>(record >> 8);
  }
  for (std::int32_t first = 0; first < total_entries; first += capacity) {
    const std::int32_t last = std::min(total_entries, first + capacity);
    std::sort(entries.begin() + first, entries.begin() + last);
  }
  std::vector<std::uint8_t> slots;
  slots.reserve(static_cast<std::size_t>(total_entries) * entry_length);
  for (const auto& entry : entries) slots.insert(slots.end(), entry.begin(), entry.end());
  return slots;
}

void BM_merge_selection(benchmark::State& state) {
  const auto capacity = static_cast<std::int32_t>(state.range(0));
  const std::vector<std::uint8_t> slots = make_runs(capacity);
  const std::int32_t run_count = total_entries / capacity + 1;
  auto slot = [&](std::int32_t number) {
    return std::span<const std::uint8_t>(
        slots.data() + static_cast<std::size_t>(number - 1) * entry_length, entry_length);
  };
  RunTournament tournament(entry_length, run_count);
  std::vector<std::int32_t> position(static_cast<std::size_t>(run_count) + 1);
  for (auto _ : state) {
    for (std::int32_t run = 1; run <= run_count; ++run) {
      position[static_cast<std::size_t>(run)] = (run - 1) * capacity + 1;
      if (position[static_cast<std::size_t>(run)] > total_entries) {
        tournament.set_exhausted(run);  // the empty last run
      } else {
        tournament.set_entry(run, slot(position[static_cast<std::size_t>(run)]));
      }
    }
    tournament.start();
    std::int32_t lines = 0;
    for (std::int32_t winner = tournament.winner(); winner != 0; winner = tournament.winner()) {
      benchmark::DoNotOptimize(tournament.winner_entry().data());
      ++lines;
      std::int32_t& next = position[static_cast<std::size_t>(winner)];
      ++next;
      if (next > std::min(total_entries, winner * capacity)) {
        tournament.exhaust_winner();
      } else {
        tournament.replace_winner(slot(next));
      }
    }
    if (lines != total_entries) state.SkipWithError("the merge lost or repeated entries");
  }
  state.SetItemsProcessed(state.iterations() * total_entries);
  state.counters["runs"] = run_count;
}

// Capacities: 999 gives 33 runs, 655 gives 51, 32 gives 1,024 and 1 a run per
// entry.
BENCHMARK(BM_merge_selection)->ArgName("capacity")->Arg(999)->Arg(655)->Arg(32)->Arg(1);

}  // namespace
