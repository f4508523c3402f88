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

// A task too small to pay for a thread runs on the caller alone, its parts in
// order; one that pays for fewer threads than there are runs on that many,
// each its parts in order, part p on thread p % n.
TEST(WorkerPool, WorkThatPaysForFewThreadsRunsOnThatMany) {
  WorkerPool pool(8);
  // threads: those of the task of six parts; most_threads: the most a task
  // of 50 parts of that size may use (all eight for 10,000 units).
  struct Case {
    WorkSize size;
    std::size_t threads;
    std::size_t most_threads;
  };
  const std::vector<Case> cases = {{{0, 100}, 1, 1},
                                   {{199, 100}, 1, 1},
                                   {{200, 100}, 2, 2},
                                   {{350, 100}, 3, 3},
                                   {{10000, 100}, 6, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.units) + " units");
    std::mutex mutex;
    std::vector<std::thread::id> ran_on(6);
    std::vector<std::size_t> order;
    pool.run_on_each(
        6,
        [&](std::size_t part) {
          const std::lock_guard lock(mutex);
          ran_on[part] = std::this_thread::get_id();
          order.push_back(part);
        },
        c.size);
    EXPECT_EQ(std::set<std::thread::id>(ran_on.begin(), ran_on.end()).size(), c.threads);
    EXPECT_EQ(ran_on[0], std::this_thread::get_id());
    for (std::size_t part = 0; part < 6; ++part) EXPECT_EQ(ran_on[part], ran_on[part % c.threads]);
    if (c.threads == 1) {
      EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    }

    std::vector<std::thread::id> parts_on(50);
    pool.run(
        50,
        [&](std::size_t part) {
          const std::lock_guard lock(mutex);
          parts_on[part] = std::this_thread::get_id();
        },
        c.size);
    EXPECT_LE(std::set<std::thread::id>(parts_on.begin(), parts_on.end()).size(), c.most_threads);
  }
}

// The threads a task whose parts wait for each other asks for are there at
// once: each part, on a thread of its own, sees all the others start.
TEST(WorkerPool, ReadyThreadsAreThereTogether) {
  WorkerPool pool(5);
  EXPECT_EQ(pool.ready_threads(1), 1u);
  EXPECT_EQ(pool.ready_threads(3), 3u);
  EXPECT_EQ(pool.ready_threads(9), 5u);
  std::atomic<std::size_t> started = 0;
  pool.run_on_each(5, [&](std::size_t) {
    started.fetch_add(1);
    while (started.load() < 5) std::this_thread::yield();
  });
  EXPECT_EQ(started.load(), 5u);
}

}  // namespace
}  // namespace vuvudava
