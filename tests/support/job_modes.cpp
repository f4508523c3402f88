#include "support/job_modes.h"

namespace vuvudava::testing {

const std::vector<JobMode>& job_modes() {
  static const std::vector<JobMode> modes = {
      {"default memory, buffered merge", {}, [](JobOptions&) {}},
      // 30 entries of 10 bytes at a time: 100 runs.
      {"capacity 30, direct merge",
       {"--memory=4300"},
       [](JobOptions& options) { options.memory = 4300; }},
      {"large, sorted in memory", {"--large"}, [](JobOptions& options) { options.large = true; }},
      // 2,048 entries of 12 bytes at a time: two runs.
      {"large, runs merged",
       {"--large", "--memory=48K"},
       [](JobOptions& options) {
         options.large = true;
         options.memory = 48 * 1024;
       }},
  };
  return modes;
}

}  // namespace vuvudava::testing
