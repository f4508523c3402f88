// Micro-benchmarks of the gathering sort's merge: 8 Mi entries of 14 bytes
// (ten random printable key bytes and a record number) in sorted runs in a
// file, merged in pieces into index lines on /dev/null, by one thread and by
// more.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/worker_pool.h"
#include "files/sequential_output.h"
#include "ordering/run_merge.h"
#include "os/host_file.h"
#include "output/index_writer.h"

namespace {

using namespace vuvudava;

// Times merge_runs over a file that is built once per benchmark run, before the timed loop starts.
// The builder makes the entries in memory, sorts and writes them run by run, and gathers samples
// and checksums from the same sorted bytes, so that all three agree when the merge receives them.
// Each iteration opens its files anew and checks the number of lines written.
constexpr std::size_t entry_length = 14;
constexpr std::uint64_t entry_count = std::uint64_t{1} << 23;

// A file of entry_count entries in runs of run_length, each run sorted; it is
// removed when the object goes.
class SortedRunsFile {
 public:
  explicit SortedRunsFile(std::uint64_t run_length) {
    char name[] = "/tmp/vuvudava-microbench-runs-XXXXXX";
    // mkstemp replaces the X's in place, so name must be a writable array and is copied to path_
    // only afterwards.
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    path_ = name;
    std::vector<std::array<std::uint8_t, entry_length>> entries(entry_count);
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    for (std::uint64_t i = 0; i < entry_count; ++i) {
      for (std::size_t b = 0; b < 10; ++b) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift drops the generator's low bits, which repeat with short periods; the remainder
        // gives bytes 32 to 126.
        entries[i][b] = static_cast<std::uint8_t>(' ' + (seed >> 33) % 95);
      }
      for (std::size_t b = 0; b < 4; ++b) {
        // Record numbers start at 1 and are stored low byte first, as the IndexWriter below is
        // told: i = 299 gives 300, stored as 2C 01 00 00.
        entries[i][10 + b] = static_cast<std::uint8_t>((i + 1) >> (8 * b));
      }
    }
    SequentialOutput out(HostFile::create_for_writing(path_, "work file"));
    for (std::uint64_t first = 0; first < entry_count; first += run_length) {
      const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
      const auto end =
          entries.begin() + static_cast<std::ptrdiff_t>(std::min(entry_count, first + run_length));
      std::sort(begin, end);
      for (auto it = begin; it != end; ++it) out.write(*it);
      checksums_.add_entries({begin->data(), static_cast<std::size_t>(end - begin) * entry_length},
                             entry_length, 0);
      for (auto it = begin; it < end; it += sample_spacing) {
        samples_.entries.insert(samples_.entries.end(), it->begin(), it->end());
      }
    }
    out.flush();
    out.abandon();
  }
  ~SortedRunsFile() { std::filesystem::remove(path_); }
  // A copy would remove the same file a second time, or while the other object still needs it.
  SortedRunsFile(const SortedRunsFile&) = delete;
  SortedRunsFile& operator=(const SortedRunsFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  const RunSamples& samples() const { return samples_; }
  const RunChecksums& checksums() const { return checksums_; }

 private:
  std::filesystem::path path_;
  RunSamples samples_;
  RunChecksums checksums_;
};

void BM_merge_runs(benchmark::State& state) {
  const auto runs = static_cast<std::uint64_t>(state.range(0));
  WorkerPool pool(static_cast<unsigned>(state.range(1)));
  // The division rounds down, so 9 runs give a length of 932067 and leave 5 entries over, which
  // form a tenth, short run; 64 runs divide evenly into 131072 entries each.
  const std::uint64_t run_length = entry_count / runs;
  const SortedRunsFile file(run_length);
  const std::int64_t memory = std::int64_t{32} << 20;
  for (auto _ : state) {
    HostFile reopened_work_file = HostFile::open_for_reading(file.path(), "work file");
    // Passes would append to the file; the memory holds a block per run.
    SequentialOutput work_file(HostFile::create_for_writing("/dev/null", "work file"));
    SequentialOutput index_file(HostFile::create_for_writing("/dev/null", "index file"));
    IndexWriter index(index_file, {4, SuffixOrder::low_byte_first}, 8);
    merge_runs(reopened_work_file, work_file, {0, run_length, entry_count}, file.samples(),
               file.checksums(), entry_length, MergeBudget(memory, entry_length), index, pool);
    if (index.lines_written() != entry_count) state.SkipWithError("lines lost");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entry_count));
}

// Wall time is measured because the main thread's CPU time would miss the work done on the pool's
// threads.
BENCHMARK(BM_merge_runs)
    ->ArgNames({"runs", "threads"})
    ->Args({9, 1})
    ->Args({9, 2})
    ->Args({9, 4})
    ->Args({9, 8})
    ->Args({64, 1})
    ->Args({64, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
