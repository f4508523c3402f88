/*
 * Checks through lambdas on a real thread that a started task runs off the caller's thread, that
 * finish() waits for it and rethrows its exception once, and that destruction waits too.
 */
#include "base/background_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace vuvudava {
namespace {

TEST(BackgroundThread, TasksRunInTurnAndTheirFailureIsThrownOnceByFinish) {
  BackgroundThread thread;
  int runs = 0;
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on;
  thread.start([&] {
    ++runs;
    // A plain variable is enough here, since the caller reads it only after finish().
    ran_on = std::this_thread::get_id();
  });
  thread.finish();
  EXPECT_EQ(runs, 1);
  EXPECT_NE(ran_on, caller);
  thread.start([&] { throw std::runtime_error("write failed"); });
  EXPECT_THROW(thread.finish(), std::runtime_error);
  // Met once: the next task runs and finishes cleanly.
  thread.finish();
  thread.start([&] { ++runs; });
  thread.finish();
  EXPECT_EQ(runs, 2);
}

TEST(BackgroundThread, GoingAwayWaitsForTheTaskInHandAndDropsItsFailure) {
  std::atomic<bool> ended = false;
  {
    BackgroundThread thread;
    thread.start([&] {
      // The pause keeps the task running while the block ends, so a destructor that did not wait
      // would leave ended false.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ended = true;
      throw std::runtime_error("dropped");
    });
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace vuvudava
