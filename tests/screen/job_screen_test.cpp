#include "screen/job_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/messages.h"
#include "screen/screen.h"

namespace vuvudava {
namespace {

// One step of a job's screen: a progress count or another message.
struct Step {
  MessageKind kind;
  std::int64_t number = 0;
};

// Every cell and the cursor of a screen.
std::string state_of(const Screen& screen) {
  std::string state;
  for (int row = 1; row <= Screen::rows; ++row) state += screen.row_text(row);
  return state + "@" + std::to_string(screen.cursor_row()) + "," +
         std::to_string(screen.cursor_column());
}

// The steps shown through a JobScreen, and shown one by one as they come; the
// screens must agree after the given steps and after the program end.
void expect_same_screen(const std::vector<Step>& steps, const std::string& name) {
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  Screen batched;
  Screen direct;
  {
    Display display(batched, null_fd, false);
    JobScreen job_screen(batched, display);
    for (const Step& step : steps) {
      if (step.kind == MessageKind::progress_count) {
        job_screen.show_progress_count(step.number);
      } else {
        job_screen.show(step.kind, step.number);
      }
      show_message(direct, step.kind, step.number);
      // Any message other than a count finds the screen as it would be.
      if (step.kind != MessageKind::progress_count) {
        EXPECT_EQ(state_of(batched), state_of(direct)) << name << ": after a message";
      }
    }
    job_screen.end_of_program();
    end_of_program(direct);
    display.finish();
  }
  ::close(null_fd);
  EXPECT_EQ(state_of(batched), state_of(direct)) << name;
}

std::vector<Step> counts(std::int64_t from, std::int64_t to, std::int64_t step = 10) {
  std::vector<Step> steps;
  for (std::int64_t n = from; n <= to; n += step) steps.push_back({MessageKind::progress_count, n});
  return steps;
}

TEST(JobScreen, CountsShownInBatchesLeaveTheScreenOfEveryCount) {
  const Step header{MessageKind::scan_header};
  const Step spill_start{MessageKind::spill_start};
  const Step spill_end{MessageKind::spill_end};
  auto job = [](std::vector<std::vector<Step>> parts) {
    std::vector<Step> steps;
    for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
    return steps;
  };
  expect_same_screen(job({{header}, counts(10, 30), {{MessageKind::count_message, 33}}}),
                     "a few counts");
  expect_same_screen(job({{header}, counts(10, 100000)}), "many counts, then the end");
  expect_same_screen(job({{header},
                          counts(10, 9990),
                          {spill_start, spill_end},
                          counts(10000, 10630),
                          {spill_start, spill_end},
                          counts(10640, 20000),
                          {{MessageKind::merge_start}}}),
                     "counts between spills");
  // A failure report is written at the cursor the last count left.
  expect_same_screen(job({{header}, counts(10, 650), {{MessageKind::failure_report}}}),
                     "a failure after counts");
  expect_same_screen(job({{header}, counts(10, 4294967290, 4294960)}), "counts past 32,767");
}

}  // namespace
}  // namespace vuvudava
