// The name of a list that a mistyped word most likely meant: the fewest
// letters added, dropped, changed or swapped with their neighbour, for the
// suggestion that follows an unknown option.

#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace vuvudava {

// Edits that turn a into b, letters compared without case: one for each
// letter added, dropped or changed, and one for two neighbours swapped
// ("lrage" and "large" are one apart).
std::size_t edit_distance(std::string_view a, std::string_view b);

// The names of names closest to word, in their order there, when they are
// close enough to have been meant: at most 2 edits, and fewer than half the
// letters of the name (dashes not counted), so that no short name is offered
// for a word it merely shares a letter with. Empty when none is.
std::vector<std::string_view> closest_names(std::string_view word,
                                            std::span<const std::string_view> names);

}  // namespace vuvudava
