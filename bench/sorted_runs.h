#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vuvudava::bench {

inline constexpr std::size_t entry_length = 22;
inline constexpr std::int32_t total_entries = 32766;

// The slots of a work file: total_entries random entries with their
// record numbers, cut into runs of capacity entries, each run in ascending
// order. The end entry is not included.
inline std::vector<std::uint8_t> make_sorted_runs(std::int32_t capacity) {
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
  slots.reserve((static_cast<std::size_t>(total_entries) + 1) * entry_length);
  for (const auto& entry : entries) slots.insert(slots.end(), entry.begin(), entry.end());
  return slots;
}

}  // namespace vuvudava::bench
