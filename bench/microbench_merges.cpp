// Micro-benchmarks of whole merges: about 32,767 entries cut into runs of one
// capacity, merged from memory into an index file on /dev/null, by the direct
// merge and, where its rule admits it, the buffered merge.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/failure.h"
#include "files/sequential_output.h"
#include "ordering/buffered_merge.h"
#include "ordering/direct_merge.h"
#include "ordering/merge_plan.h"
#include "ordering/slot_source.h"
#include "os/host_file.h"
#include "output/index_writer.h"
#include "sorted_runs.h"

namespace {

using namespace vuvudava;

using vuvudava::bench::entry_length;
using vuvudava::bench::total_entries;

// The work file in memory: the runs, the end entry, and zeros for
// every slot past the end, as reads past the end of the file give.
class MemorySlots final : public SlotSource {
 public:
  explicit MemorySlots(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  void read_slots(std::int32_t first, std::int32_t count, std::span<std::uint8_t> out) override {
    const std::size_t begin = static_cast<std::size_t>(first - 1) * entry_length;
    const std::size_t wanted = static_cast<std::size_t>(count) * entry_length;
    const std::size_t available =
        begin < bytes_.size() ? std::min(wanted, bytes_.size() - begin) : 0;
    if (available > 0) std::memcpy(out.data(), bytes_.data() + begin, available);
    std::memset(out.data() + available, 0, wanted - available);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The work file: the sorted runs, then the end entry.
std::vector<std::uint8_t> make_work_file_image(std::int32_t capacity) {
  std::vector<std::uint8_t> bytes = vuvudava::bench::make_sorted_runs(capacity);
  bytes.resize(bytes.size() + entry_length, 0);
  return bytes;
}

enum class Merge { direct, buffered };

void BM_merge(benchmark::State& state, Merge merge) {
  const auto capacity = static_cast<std::int32_t>(state.range(0));
  MemorySlots slots(make_work_file_image(capacity));
  SequentialOutput index_file(HostFile::create_for_writing("/dev/null", "index file"));
  IndexWriter index(index_file);
  std::int32_t run_count = 0;
  for (auto _ : state) {
    RunTables runs(total_entries, capacity);
    run_count = runs.run_count();
    if (merge == Merge::direct) {
      direct_merge(slots, runs, entry_length, index);
    } else {
      buffered_merge(slots, runs, entry_length, index);
    }
  }
  if (index.lines_written() != static_cast<std::uint32_t>(state.iterations() * total_entries)) {
    state.SkipWithError("the merge wrote another number of index lines than entries");
  }
  state.SetItemsProcessed(state.iterations() * total_entries);
  state.counters["runs"] = run_count;
}

// Capacities: 999 gives 33 runs, 655 gives 51, 32 gives 1,024 and 1 a run per
// entry. The buffered merge needs at most 50 runs and two entries per run.
BENCHMARK_CAPTURE(BM_merge, direct, Merge::direct)
    ->ArgName("capacity")
    ->Arg(999)
    ->Arg(655)
    ->Arg(32)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_merge, buffered, Merge::buffered)
    ->ArgName("capacity")
    ->Arg(999)
    ->Unit(benchmark::kMillisecond);

}  // namespace
