#pragma once

#include <cstdint>
#include <string>

#include "fileio/host_names.h"
#include "fileio/system_calls.h"
#include "job/control_file.h"

namespace vuvudava {

// What the command line can set; the job itself is described by its control file.
struct JobOptions {
  // The name of the control file, resolved like the other names of the job.
  std::string control_file = control_file_name;
  // Bytes free for sort entries, from which the capacity is computed.
  std::int64_t free_memory = 65534;
  // The drive letters and the job's directory; its system calls are replaced
  // by system_calls below.
  DriveMap drives;
  // Every file-system call of the job goes through these (tests put in calls
  // that fail on demand). Never null.
  SystemCalls* system_calls = &host_system_calls();
  // After a successful job, one summary line on standard error.
  bool verbose = false;
};

}  // namespace vuvudava
