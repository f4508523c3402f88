// Micro-benchmarks of the ordered insertion: a table of 999 entries filled in
// arrival order, then emptied as a spill does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ordering/entry_table.h"

namespace {

using vuvudava::EntryTable;

constexpr std::int32_t capacity = 999;

// How the keys of arriving entries relate.
enum class Arrival : int { random, ascending, descending, common_prefix };

// capacity entries of entry_length bytes, in arrival order: the key bytes,
// then the record number (1 ..) low byte first.
std::vector<std::uint8_t> make_entries(Arrival arrival, std::size_t entry_length) {
  const std::size_t key_length = entry_length - 2;
  std::vector<std::uint8_t> entries(capacity * entry_length);
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  for (std::int32_t i = 0; i < capacity; ++i) {
    std::uint8_t* entry = entries.data() + static_cast<std::size_t>(i) * entry_length;
    switch (arrival) {
      case Arrival::random:
        for (std::size_t b = 0; b < key_length; ++b) {
          seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
          entry[b] = static_cast<std::uint8_t>(seed >> 56);
        }
        break;
      case Arrival::ascending:
      case Arrival::descending: {
        const auto rank =
            static_cast<std::uint32_t>(arrival == Arrival::ascending ? i : capacity - i);
        std::memset(entry, 'A', key_length);
        entry[0] = static_cast<std::uint8_t>(rank >> 8);
        entry[1] = static_cast<std::uint8_t>(rank);
        break;
      }
      case Arrival::common_prefix:
        // Keys that agree but for their last byte, as blank-padded text keys do.
        std::memset(entry, ' ', key_length);
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        entry[key_length - 1] = static_cast<std::uint8_t>(seed >> 56);
        break;
    }
    const auto record = static_cast<std::uint16_t>(i + 1);
    entry[key_length] = static_cast<std::uint8_t>(record & 0xFF);
    entry[key_length + 1] = static_cast<std::uint8_t>(record >> 8);
  }
  return entries;
}

void BM_fill_entry_table(benchmark::State& state, Arrival arrival, std::size_t entry_length) {
  const std::vector<std::uint8_t> entries = make_entries(arrival, entry_length);
  auto table = std::make_unique<EntryTable>(entry_length, capacity);
  for (auto _ : state) {
    bool full = false;
    for (std::int32_t i = 0; i < capacity; ++i) {
      const std::span<std::uint8_t> place = table->claim_place();
      std::memcpy(place.data(), entries.data() + static_cast<std::size_t>(i) * entry_length,
                  entry_length);
      full = table->insert_entry(capacity);
    }
    if (!full) state.SkipWithError("the table did not report full after 999 entries");
    benchmark::DoNotOptimize(table->order_positions().data());
    table->clear();
    // The total entry count only grows; start afresh long before it can wrap.
    if (table->total_entry_count() > std::numeric_limits<std::int32_t>::max() / 2) {
      state.PauseTiming();
      table = std::make_unique<EntryTable>(entry_length, capacity);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * capacity);
}

// Named cases: the arrival order and the entry length (22 = the benchmark job's
// entries).
const bool registered = [] {
  struct Case {
    const char* name;
    Arrival arrival;
    int entry_length;
  };
  for (const Case& c :
       {Case{"random", Arrival::random, 22}, Case{"ascending", Arrival::ascending, 22},
        Case{"descending", Arrival::descending, 22},
        Case{"common_prefix", Arrival::common_prefix, 22}, Case{"random", Arrival::random, 202},
        Case{"common_prefix", Arrival::common_prefix, 202}}) {
    benchmark::RegisterBenchmark((std::string("BM_fill_entry_table/") + c.name +
                                  "/entry_length:" + std::to_string(c.entry_length))
                                     .c_str(),
                                 BM_fill_entry_table, c.arrival,
                                 static_cast<std::size_t>(c.entry_length));
  }
  return true;
}();

}  // namespace
