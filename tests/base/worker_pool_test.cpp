#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vuvudava {
namespace {

TEST(WorkerPool, RunsEveryPartOnce) {
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    WorkerPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (const std::size_t parts :
         {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
      std::vector<std::atomic<int>> runs(parts);
      pool.run(parts, [&](std::size_t part) { runs[part].fetch_add(1); });
      for (std::size_t part = 0; part < parts; ++part) {
        EXPECT_EQ(runs[part].load(), 1) << threads << " threads, part " << part << " of " << parts;
      }
      std::vector<std::atomic<int>> covered(parts);
      pool.run_ranges(parts, 3, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) covered[i].fetch_add(1);
      });
      for (std::size_t i = 0; i < parts; ++i) EXPECT_EQ(covered[i].load(), 1) << i;
    }
  }
}

TEST(WorkerPool, TheLowestFailingPartIsRethrownAfterAllHaveEnded) {
  WorkerPool pool(4);
  std::atomic<int> running = 0;
  std::atomic<int> ended = 0;
  try {
    pool.run(64, [&](std::size_t part) {
      ++running;
      if (part == 40 || part == 9) throw std::runtime_error("part " + std::to_string(part));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --running;
      ++ended;
    });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "part 9");
  }
  // No part still runs once run() is back; the parts below the failure ran.
  EXPECT_LE(running.load(), 2);
  EXPECT_GE(ended.load(), 9);
  // The pool takes the next task as before.
  std::atomic<int> count = 0;
  pool.run(10, [&](std::size_t) { ++count; });
  EXPECT_EQ(count.load(), 10);
}

TEST(WorkerPool, RunOnEachKeepsAPartToItsThread) {
  WorkerPool pool(4);
  std::mutex mutex;
  std::vector<std::thread::id> first(4);
  std::vector<std::thread::id> second(4);
  for (std::vector<std::thread::id>* ids : {&first, &second}) {
    pool.run_on_each(4, [&](std::size_t thread) {
      const std::lock_guard lock(mutex);
      (*ids)[thread] = std::this_thread::get_id();
    });
  }
  EXPECT_EQ(first, second);
  EXPECT_EQ(first[0], std::this_thread::get_id());
  EXPECT_EQ(std::set<std::thread::id>(first.begin(), first.end()).size(), 4u);
  // Fewer parts than threads: only the first threads run one.
  std::atomic<int> runs = 0;
  pool.run_on_each(2, [&](std::size_t thread) {
    EXPECT_LT(thread, 2u);
    ++runs;
  });
  EXPECT_EQ(runs.load(), 2);
}

}  // namespace
}  // namespace vuvudava
