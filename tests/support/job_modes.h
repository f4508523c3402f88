#pragma once

#include <string>
#include <vector>

#include "job/job_options.h"

namespace vuvudava::testing {

// The ways a job can be run, for tests that must hold in every one of them:
// the program's extra command-line arguments, and the same as job options for
// jobs run in the test's own process.
struct JobMode {
  const char* name;
  std::vector<std::string> arguments;
  void (*apply)(JobOptions& options);
};

// The modes, for the jobs of make_sample_job with 3,000 records of 8-byte keys:
// runs merged from blocks in memory, and so many runs that they are merged
// directly.
const std::vector<JobMode>& job_modes();

}  // namespace vuvudava::testing
