// Micro-benchmarks of the worker pool: what a task costs that wakes the
// workers, has each do a part and waits for them, at a few thread counts and
// part sizes, beside the same parts on the calling thread alone. The parts'
// work is a sum over a buffer of the thread's own, so that what a task adds
// to its work is the waking and the waiting; the thresholds by which the
// pool's users run small tasks on the calling thread are weighed on it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/worker_pool.h"

namespace {

using vuvudava::WorkerPool;
using vuvudava::WorkSize;

// Work of about a nanosecond a unit.
std::uint64_t work_on(std::vector<std::uint64_t>& data, std::size_t units) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < units; ++i) sum += data[i % data.size()] ^ i;
  return sum;
}

// A task of threads parts of units each, shared among the threads or all on
// the calling thread.
void BM_pool_task(benchmark::State& state, bool shared) {
  const auto threads = static_cast<unsigned>(state.range(0));
  const auto units = static_cast<std::size_t>(state.range(1));
  WorkerPool pool(threads);
  std::vector<std::vector<std::uint64_t>> data(threads, std::vector<std::uint64_t>(4096, 1));
  std::vector<std::uint64_t> sums(threads * 8);
  const WorkSize size = shared ? WorkSize{} : WorkSize{units * threads, SIZE_MAX};
  for (auto _ : state) {
    pool.run_on_each(
        threads, [&](std::size_t part) { sums[part * 8] += work_on(data[part], units); }, size);
  }
  benchmark::DoNotOptimize(sums.data());
  state.counters["units_per_part"] = static_cast<double>(units);
}

void task_arguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"threads", "units"});
  for (const int threads : {2, 6, 15}) {
    for (const int units : {0, 1000, 10000, 100000}) benchmark->Args({threads, units});
  }
  benchmark->UseRealTime();
}

BENCHMARK_CAPTURE(BM_pool_task, shared, true)->Apply(task_arguments);
BENCHMARK_CAPTURE(BM_pool_task, on_caller, false)->Apply(task_arguments);

}  // namespace
