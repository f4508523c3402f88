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
#include "sorted_runs.h"

namespace {

using vuvudava::RunTournament;

using vuvudava::bench::entry_length;
using vuvudava::bench::total_entries;

void BM_merge_selection(benchmark::State& state) {
  const auto capacity = static_cast<std::int32_t>(state.range(0));
  const std::vector<std::uint8_t> slots = vuvudava::bench::make_sorted_runs(capacity);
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
