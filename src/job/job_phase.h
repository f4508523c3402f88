// The phases of a job and where it stands in them: what the location of a
// failure report (" at address 0003:0017") is made of, the phase from the
// driver and the item from the failure itself.

#pragma once

#include <cstdint>
#include <string>

#include "base/failure.h"

namespace vuvudava {

// The phases a failure report can name in its location suffix.
enum class JobPhase : std::uint16_t {
  start = 0,
  control_file = 1,
  work_setup = 2,
  scan = 3,
  merge = 4,
  index_writing = 5,
  replacing_index = 6,  // closing the files, the index taking its place
  sorted_writing = 7,   // writing the records in index order to the sorted file
};

// Where the job stands: the phase, which the driver sets as it goes from one
// to the next, and the item (control-file item, set-up step, record, slot or
// index line) that a failure met there names unless it carries its own.
struct JobLocation {
  JobPhase phase = JobPhase::start;
  std::uint32_t item = 0;
};

// Where a failure or an interruption met the job, which stood at standing when
// it was caught: standing's phase, and the item marked on it or else standing's.
JobLocation location_of(const ItemMark& met, JobLocation standing);

// " at address PPPP:IIII": the phase and the low 16 bits of the item, in hex.
std::string location_suffix(const JobLocation& location);

}  // namespace vuvudava
