#include "support/job_modes.h"

namespace vuvudava::testing {

const std::vector<JobMode>& job_modes() {
  static const std::vector<JobMode> modes = {
      {"default memory, buffered merge", {}, [](JobOptions&) {}},
      // 30 entries of 10 bytes at a time: 100 runs.
      {"capacity 30, direct merge",
       {"--memory=4300"},
       [](JobOptions& options) { options.free_memory = 4300; }},
  };
  return modes;
}

}  // namespace vuvudava::testing
