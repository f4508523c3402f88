#pragma once

#include "job/job_options.h"

namespace vuvudava {

// Exit statuses of a job.
inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// Runs one sort job in the phases' fixed order: banner, control file, work
// set-up, scan, then the index from memory or by merge. The screen goes to
// screen_fd, the failure diagnostic to error_fd. Returns exit_success, or
// exit_failure after a failed control-file check or a failure report.
int run_job(const JobOptions& options, int screen_fd, int error_fd);

}  // namespace vuvudava
