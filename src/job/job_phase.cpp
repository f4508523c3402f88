// The location a failure or an interruption is reported with, and its text
// on the screen.

#include "job/job_phase.h"

#include <array>
#include <cstdio>

namespace vuvudava {

JobLocation location_of(const ItemMark& met, JobLocation standing) {
  return {standing.phase, met.marked_item().value_or(standing.item)};
}

std::string location_suffix(const JobLocation& location) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), " at address %04X:%04X",
                static_cast<unsigned>(location.phase),
                static_cast<unsigned>(location.item & 0xFFFFu));
  return text.data();
}

}  // namespace vuvudava
