// JobOptions: what the command line can set for a job; the job itself is
// described by its control file.

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "control/control_file.h"
#include "os/host_names.h"
#include "os/system_calls.h"

namespace vuvudava {

// What the command line can set; the job itself is described by its control file.
struct JobOptions {
  // The name of the control file, resolved like the other names of the job.
  std::string control_file = control_file_name;
  // Bytes for sort entries, from which the capacity is computed; unset: the
  // mode's default.
  std::optional<std::int64_t> memory;
  // Jobs past the 16-bit limits: 32-bit record numbers, any number of entries
  // in memory, any number of runs.
  bool large = false;
  // Records with equal keys in the order of their record numbers.
  bool stable = false;
  // Threads for the job's work, 1 for all of it on the job's own thread;
  // unset: the processors the program may run on. The outputs are the same
  // for every count.
  std::optional<unsigned> threads;
  // The drive letters and the job's directory; its system calls are replaced
  // by system_calls below.
  DriveMap drives;
  // Every file-system call of the job goes through these (tests put in calls
  // that fail on demand). Never null.
  SystemCalls* system_calls = &host_system_calls();
  // After a successful job, one summary line on standard error.
  bool verbose = false;
  // The file that gets the records themselves in index order, after the
  // index; a name resolved like the other names of the job.
  std::optional<std::string> sorted_file;
  // Whether a lock another job holds (of the index, the sorted or the work
  // file) is waited for instead of failing the job at once; and for how long
  // at most, in all, when wait_limit is set.
  bool wait_for_locks = false;
  std::optional<std::chrono::nanoseconds> wait_limit;
  // For --show: the code page (an iconv name) whose text C keys are shown
  // in; unset: their bytes as they are.
  std::optional<std::string> text_code_page;
};

}  // namespace vuvudava
