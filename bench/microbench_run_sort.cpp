// Micro-benchmarks of sorting a gathered run of entries: the program's radix
// sort on the entry bytes, against std::sort of fixed-size records that hold
// an entry's first eight bytes as a number and the entry's place, followed by
// gathering the entries in that order. Both give the same bytes (checked).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "ordering/entry_words.h"
#include "ordering/radix_sort.h"

namespace {

using vuvudava::big_endian_word;
using vuvudava::compare_entries_from;
using vuvudava::leading_word;

// What the keys of a run look like.
enum class Keys : int {
  // Ten random printable bytes, the classic sort-benchmark key.
  printable,
  // The three keys of bench/run's jobs: 10 letters from about 1 in 8 records'
  // pool, an integer, a number as text.
  three_keys,
  // 100 bytes that agree but for the last one, as long blank-padded text does.
  common_prefix,
};

struct RunShape {
  Keys keys;
  std::size_t key_length;
};

// count entries of key_length key bytes and a 4-byte record number, low byte
// first, in arrival order.
std::vector<std::uint8_t> make_run(const RunShape& shape, std::size_t count) {
  const std::size_t length = shape.key_length + 4;
  std::vector<std::uint8_t> run(count * length);
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* entry = run.data() + i * length;
    switch (shape.keys) {
      case Keys::printable:
        for (std::size_t b = 0; b < shape.key_length; ++b) entry[b] = ' ' + next() % 95;
        break;
      case Keys::three_keys: {
        const std::uint64_t group = next() % (count / 8 + 1);
        for (std::size_t b = 0; b < 10; ++b) entry[b] = 'A' + (group >> (b * 2)) % 26;
        for (std::size_t b = 10; b < shape.key_length; ++b)
          entry[b] = static_cast<std::uint8_t>(next());
        break;
      }
      case Keys::common_prefix:
        std::memset(entry, ' ', shape.key_length);
        entry[shape.key_length - 1] = static_cast<std::uint8_t>(next());
        break;
    }
    const auto record = static_cast<std::uint32_t>(i + 1);
    for (std::size_t b = 0; b < 4; ++b)
      entry[shape.key_length + b] = static_cast<std::uint8_t>(record >> (8 * b));
  }
  return run;
}

// The competitor: a record per entry with its leading word and its place,
// std::sort on the word with the rest of the entry deciding ties, then the
// entries gathered in order into the workspace and copied back.
void sort_by_leading_word(std::vector<std::uint8_t>& run, std::vector<std::uint8_t>& workspace,
                          std::size_t length) {
  struct Record {
    std::uint64_t leading;
    std::uint32_t place;
  };
  const std::size_t count = run.size() / length;
  std::vector<Record> records(count);
  for (std::size_t i = 0; i < count; ++i) {
    records[i] = {leading_word(run.data() + i * length, length), static_cast<std::uint32_t>(i)};
  }
  const std::uint8_t* const base = run.data();
  std::sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
    if (a.leading != b.leading) return a.leading < b.leading;
    return compare_entries_from(base + a.place * length, base + b.place * length,
                                std::min<std::size_t>(8, length), length) < 0;
  });
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(workspace.data() + i * length, base + records[i].place * length, length);
  }
  std::memcpy(run.data(), workspace.data(), run.size());
}

enum class Method { radix, leading_word_std_sort, radix_shared };

void BM_sort_run(benchmark::State& state, Method method, RunShape shape) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::size_t length = shape.key_length + 4;
  const std::vector<std::uint8_t> arrived = make_run(shape, count);
  std::vector<std::uint8_t> run(arrived.size());
  std::vector<std::uint8_t> workspace(arrived.size());
  vuvudava::WorkerPool pool(method == Method::radix_shared ? static_cast<unsigned>(state.range(1))
                                                           : 1u);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(run.data(), arrived.data(), arrived.size());
    state.ResumeTiming();
    if (method == Method::radix) {
      vuvudava::radix_sort(run, workspace, length);
    } else if (method == Method::radix_shared) {
      vuvudava::radix_sort(run, workspace, length, pool);
    } else {
      sort_by_leading_word(run, workspace, length);
    }
    benchmark::DoNotOptimize(run.data());
  }
  for (std::size_t i = 1; i < count; ++i) {
    if (std::memcmp(run.data() + (i - 1) * length, run.data() + i * length, length) >= 0) {
      state.SkipWithError("the run is not in ascending order");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

const bool registered = [] {
  struct Shape {
    const char* name;
    RunShape shape;
  };
  for (const Shape& s :
       {Shape{"printable10", {Keys::printable, 10}}, Shape{"three_keys20", {Keys::three_keys, 20}},
        Shape{"common_prefix100", {Keys::common_prefix, 100}}}) {
    for (const auto& [method, method_name] :
         {std::pair{Method::radix, "radix"},
          std::pair{Method::leading_word_std_sort, "std_sort"}}) {
      benchmark::RegisterBenchmark(
          (std::string("BM_sort_run/") + method_name + "/" + s.name).c_str(), BM_sort_run, method,
          s.shape)
          ->ArgName("entries")
          ->Arg(1 << 20)
          ->Unit(benchmark::kMillisecond);
    }
    // One thread, then more, on a run larger than the caches.
    auto* shared =
        benchmark::RegisterBenchmark((std::string("BM_sort_run/radix_shared/") + s.name).c_str(),
                                     BM_sort_run, Method::radix_shared, s.shape);
    shared->ArgNames({"entries", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const std::int64_t threads : {1, 2, 4, 8}) shared->Args({1 << 23, threads});
  }
  return true;
}();

}  // namespace
