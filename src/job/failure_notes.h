// The notes that follow a failure's line on standard error when the failure
// alone does not say what to do: where a missing control or input file was
// looked for, how a control file that ends early ends, and the values that a
// refused control-file item may have.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "control/control_file.h"
#include "job/job_phase.h"
#include "os/host_names.h"

namespace vuvudava {

// The notes for failure, met at location, of a job (or its plan, or --show)
// whose control file is control_file and whose items were read as items.
// drives find where the names lead; without them no note says where a file
// was looked for. Each note is made only when the failure and the items show
// its cause, and only looks: it changes no file.
std::vector<std::string> failure_notes(const Failure& failure, const JobLocation& location,
                                       const std::vector<ControlItem>& items,
                                       std::string_view control_file, const DriveMap* drives);

}  // namespace vuvudava
