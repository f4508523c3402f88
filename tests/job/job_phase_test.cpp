#include "job/job_phase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/failure.h"

namespace vuvudava {
namespace {

// The suffix of the item a failure was marked with, or else of the item the
// job stood at, in the phase it stood in; the item's low 16 bits.
TEST(JobLocation, TheMarkedItemOrTheStandingOneInTheStandingPhase) {
  struct Case {
    JobLocation standing;
    std::optional<std::uint32_t> marked;
    const char* suffix;
  };
  const std::vector<Case> cases = {
      {{JobPhase::scan, 0}, 1234, " at address 0003:04D2"},
      {{JobPhase::work_setup, 6}, std::nullopt, " at address 0002:0006"},
      {{JobPhase::merge, 0}, 0, " at address 0004:0000"},
      {{JobPhase::scan, 0}, 70000, " at address 0003:1170"},
      {{JobPhase::sorted_writing, 99}, std::nullopt, " at address 0007:0063"},
  };
  for (const Case& c : cases) {
    Failure failure(FailureKind::disk_full);
    if (c.marked) failure.mark_item(*c.marked);
    EXPECT_EQ(location_suffix(location_of(failure, c.standing)), c.suffix);
  }
}

}  // namespace
}  // namespace vuvudava
