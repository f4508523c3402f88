// The restricted edit distance (adjacent swaps count as one edit) over
// letters folded to lower case, and the choice of the names close to a word.

#include "base/closest_name.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace vuvudava {
namespace {

char folded(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::size_t letters_without_dashes(std::string_view name) {
  return static_cast<std::size_t>(
      std::count_if(name.begin(), name.end(), [](char c) { return c != '-'; }));
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the table: two rows back for a swap, the row before and
  // the row being filled.
  const std::size_t columns = b.size() + 1;
  std::vector<std::size_t> before_last(columns), last(columns), row(columns);
  for (std::size_t j = 0; j < columns; ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j < columns; ++j) {
      const bool same = folded(a[i - 1]) == folded(b[j - 1]);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
          folded(a[i - 2]) == folded(b[j - 1])) {
        row[j] = std::min(row[j], before_last[j - 2] + 1);
      }
    }
    std::swap(before_last, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::vector<std::string_view> closest_names(std::string_view word,
                                            std::span<const std::string_view> names) {
  constexpr std::size_t most_edits = 2;
  std::size_t best = std::numeric_limits<std::size_t>::max();
  std::vector<std::string_view> closest;
  for (const std::string_view name : names) {
    const std::size_t distance = edit_distance(word, name);
    if (distance > most_edits || 2 * distance >= letters_without_dashes(name)) continue;
    if (distance < best) {
      best = distance;
      closest.clear();
    }
    if (distance == best) closest.push_back(name);
  }
  return closest;
}

}  // namespace vuvudava
