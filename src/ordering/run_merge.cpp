// PieceMerge, the merge of runs piece by piece between sample keys: each
// piece's reads checked against the checksums, merged by a tournament on a
// worker, and written out in order by the calling thread; and the passes.

#include "ordering/run_merge.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/crc32c.h"
#include "files/file_buffer.h"
#include "ordering/entry_words.h"
#include "ordering/run_tournament.h"

namespace vuvudava {

namespace {

// Entries of a merge that pay for one more thread, about four of the least
// pieces: a merge of fewer runs on the calling thread alone, as handing its
// pieces to a worker and back would take longer than merging them.
constexpr std::size_t least_shared_merge_entries = 4 * MergeBudget::least_piece_entries;

// Consecutive runs of a layout merged in pieces: piece p holds the entries of
// every run from bound p - 1 to bound p (keys taken from the samples, every
// so many of them in key order), the first piece from the runs' starts, the
// last to their ends. Where a piece starts in a run is where the one before
// ended; where it ends lies before the first sample of the run at or past the
// bound, so the piece reads the run up to there and finds its end in what it
// read.
class PieceMerge {
 public:
  // The most entries handed to make at once.
  static constexpr std::size_t made_at_once = 256;

  // item is the slot the merge stands at before this one, if any.
  PieceMerge(HostFile& file, const RunLayout& layout, const RunSamples& samples,
             const RunChecksums& checksums, std::uint64_t first_run, std::uint64_t runs,
             std::size_t entry_length, std::uint64_t piece_entries,
             std::optional<std::uint32_t> item);

  // Merges the runs. make(entries, out) turns entries (their addresses, in
  // ascending order, up to made_at_once of them) into output_bytes each at
  // out, on any thread; write(bytes) takes the output of each piece, in
  // order, on the calling thread. What it meets is marked with item().
  template <typename Make, typename Write>
  void merge(WorkerPool& pool, std::size_t output_bytes, const Make& make, const Write& write);
  // The slot of the last read of the piece written or failing, or before the
  // first the item the merge was made with.
  std::optional<std::uint32_t> item() const { return item_; }

 private:
  struct Run {
    std::uint64_t first_byte = 0;
    std::uint64_t entries = 0;
    const std::uint8_t* samples = nullptr;
    std::uint64_t sample_count = 0;
    // The checksum of each stretch, one per sample.
    const std::uint32_t* stretches = nullptr;
  };
  // Where the reads of a run stand: the next piece starts at cut, the reads
  // so far end at read_end, and tail is the checksum of the bytes from cut to
  // there as they were read, which the next piece reads again.
  struct RunReads {
    std::uint64_t cut = 0;
    std::uint64_t read_end = 0;
    std::uint32_t tail = 0;
  };
  // A piece in the work: its reads, the entries of each run in them, its
  // output, the slot of the last read made up to it, and a failure.
  struct PieceWork {
    FileBytes reads;
    FileBytes output;
    std::vector<std::span<const std::uint8_t>> runs;
    std::uint64_t output_entries = 0;
    std::uint32_t last_slot = 0;
    std::exception_ptr failure;
  };

  // A merge's pieces shared between the workers and the writer: each worker
  // has two pieces' work in flight, and takes every workers-th piece; the
  // calling thread writes the pieces out in order and gives their work back.
  struct PieceHandOver {
    static constexpr std::size_t none = SIZE_MAX;
    std::size_t pieces = 0;
    std::size_t workers = 0;
    std::vector<PieceWork> in_flight;
    // The reads of every run so far, touched by one worker at a time.
    std::vector<RunReads> reads;
    std::mutex mutex;
    // Each thread sleeps on its own: the writer (0) until the piece it writes
    // next is ready, worker w until its work in flight is free and the piece
    // before its own has been read. Whoever changes what a thread waits for
    // wakes that thread alone.
    std::vector<std::condition_variable> wake;
    // Guarded by mutex: the piece whose reads come next; whether a read failed
    // (no later piece reads); whether the merge has stopped; and per work in
    // flight the piece it holds, ready to be written, or none.
    std::size_t reading = 0;
    bool reads_stopped = false;
    bool stopped = false;
    std::vector<std::size_t> ready;

    // The worker that takes piece.
    std::size_t worker_of(std::size_t piece) const { return piece % workers + 1; }
  };

  // The samples of run r below key.
  std::uint64_t samples_below(std::size_t r, const std::uint8_t* key) const;
  // The first entry of entries (count of them) that is not below key.
  std::uint64_t lower_bound(const std::uint8_t* entries, std::uint64_t count,
                            const std::uint8_t* key) const;
  PieceWork make_piece_work(std::size_t output_bytes) const;
  // Reads piece p's entries into work, run after run from the cuts of reads
  // (the ends of the piece before), and leaves in reads where the piece ends.
  // False after a read that failed (work.failure), or when reading has
  // stopped.
  bool read_piece(std::size_t p, PieceWork& work, std::vector<RunReads>& reads);
  // Checks that the entries start .. end of run, read into into, are those
  // written: what was read before as it was then, each stretch read for the
  // first time by its checksum. Throws Failure disk_media_error.
  void check_read(const Run& run, const RunReads& reads, std::uint64_t start, std::uint64_t end,
                  const std::uint8_t* into) const;
  template <typename Make>
  void merge_piece(PieceWork& work, std::size_t output_bytes, const Make& make) const;
  template <typename Make, typename Write>
  void merge_pieces(WorkerPool& pool, std::size_t output_bytes, const Make& make,
                    const Write& write);
  // The pieces one after another on the calling thread: read, merged, written.
  template <typename Make, typename Write>
  void merge_on_calling_thread(std::size_t output_bytes, const Make& make, const Write& write);
  // The writer's loop, on the calling thread: each piece's output written out
  // in order once its worker has it ready, and its work given back.
  template <typename Write>
  void write_pieces(PieceHandOver& hand_over, std::size_t output_bytes, const Write& write);
  // Worker number's loop (1 .. workers): every workers-th piece read after
  // the piece before, merged, and handed to the writer.
  template <typename Make>
  void work_pieces(PieceHandOver& hand_over, std::size_t number, std::size_t output_bytes,
                   const Make& make);
  // Piece work's output, output_bytes for each entry made.
  static std::span<const std::uint8_t> output_of(const PieceWork& work, std::size_t output_bytes);

  HostFile& file_;
  std::size_t entry_length_;
  // Set on the calling thread only.
  std::optional<std::uint32_t> item_;
  std::vector<Run> runs_;
  // The keys where pieces 1, 2, ... start.
  std::vector<const std::uint8_t*> bounds_;
  // Where each piece's read of each run ends: read_ends_[p * runs + r].
  std::vector<std::uint64_t> read_ends_;
  // The most entries a piece reads.
  std::uint64_t most_read_ = 0;
  // The slot of the last read made, in the reads' order.
  std::uint32_t last_read_slot_ = 0;
};

PieceMerge::PieceMerge(HostFile& file, const RunLayout& layout, const RunSamples& samples,
                       const RunChecksums& checksums, std::uint64_t first_run, std::uint64_t runs,
                       std::size_t entry_length, std::uint64_t piece_entries,
                       std::optional<std::uint32_t> item)
    : file_(file), entry_length_(entry_length), item_(item) {
  const std::uint64_t samples_per_run = (layout.run_length + sample_spacing - 1) / sample_spacing;
  std::vector<const std::uint8_t*> all;
  try {
    runs_.resize(static_cast<std::size_t>(runs));
    for (std::uint64_t i = 0; i < runs; ++i) {
      const std::uint64_t run = first_run + i;
      Run& r = runs_[static_cast<std::size_t>(i)];
      const std::uint64_t start = run * layout.run_length;
      r.first_byte = layout.first_byte + start * entry_length;
      r.entries = std::min(layout.run_length, layout.entry_count - start);
      r.samples = samples.entries.data() + run * samples_per_run * entry_length;
      r.sample_count = (r.entries + sample_spacing - 1) / sample_spacing;
      assert(samples.entries.size() >= (run * samples_per_run + r.sample_count) * entry_length);
      r.stretches = checksums.stretches.data() + run * samples_per_run;
      assert(checksums.stretches.size() >= run * samples_per_run + r.sample_count);
      for (std::uint64_t k = 0; k < r.sample_count; ++k) {
        all.push_back(r.samples + k * entry_length);
      }
    }
    std::sort(all.begin(), all.end(), [&](const std::uint8_t* a, const std::uint8_t* b) {
      return compare_entries_from(a, b, 0, entry_length) < 0;
    });
    const std::uint64_t step = std::max<std::uint64_t>(1, piece_entries / sample_spacing);
    for (std::uint64_t k = step; k < all.size(); k += step) {
      bounds_.push_back(all[static_cast<std::size_t>(k)]);
    }
    const std::size_t pieces = bounds_.size() + 1;
    read_ends_.resize(pieces * runs_.size());
    for (std::size_t p = 0; p < pieces; ++p) {
      std::uint64_t read = 0;
      for (std::size_t r = 0; r < runs_.size(); ++r) {
        const Run& run = runs_[r];
        std::uint64_t end = run.entries;
        if (p < bounds_.size()) {
          end = std::min(run.entries, samples_below(r, bounds_[p]) * sample_spacing);
        }
        read_ends_[p * runs_.size() + r] = end;
        // The piece starts past the last sample below its lower bound.
        std::uint64_t start = 0;
        if (p > 0) {
          const std::uint64_t below = samples_below(r, bounds_[p - 1]);
          start = below == 0 ? 0 : (below - 1) * sample_spacing + 1;
        }
        read += end > start ? end - start : 0;
      }
      most_read_ = std::max(most_read_, read);
    }
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "planning the merge of the runs");
  }
}

std::uint64_t PieceMerge::samples_below(std::size_t r, const std::uint8_t* key) const {
  return lower_bound(runs_[r].samples, runs_[r].sample_count, key);
}

std::uint64_t PieceMerge::lower_bound(const std::uint8_t* entries, std::uint64_t count,
                                      const std::uint8_t* key) const {
  std::uint64_t first = 0;
  while (count > 0) {
    const std::uint64_t half = count / 2;
    if (compare_entries_from(entries + (first + half) * entry_length_, key, 0, entry_length_) < 0) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

PieceMerge::PieceWork PieceMerge::make_piece_work(std::size_t output_bytes) const {
  PieceWork work;
  try {
    work.reads = FileBytes::uninitialised(static_cast<std::size_t>(most_read_) * entry_length_);
    work.output = FileBytes::uninitialised(static_cast<std::size_t>(most_read_) * output_bytes);
    work.runs.resize(runs_.size());
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the merge blocks");
  }
  return work;
}

void PieceMerge::check_read(const Run& run, const RunReads& reads, std::uint64_t start,
                            std::uint64_t end, const std::uint8_t* into) const {
  assert(start <= reads.read_end && reads.read_end <= end);
  const std::uint64_t again = reads.read_end - start;
  if (again > 0 && crc32c({into, static_cast<std::size_t>(again * entry_length_)}) != reads.tail) {
    throw bytes_not_as_written(file_, run.first_byte + start * entry_length_,
                               again * entry_length_);
  }
  // Reads end at a sample or at the run's end, so the rest is whole stretches
  // but for the run's last.
  assert(reads.read_end % sample_spacing == 0 || reads.read_end == end);
  for (std::uint64_t at = reads.read_end; at < end; at += sample_spacing) {
    const std::uint64_t entries = std::min<std::uint64_t>(sample_spacing, end - at);
    const std::span<const std::uint8_t> stretch(
        into + static_cast<std::size_t>((at - start) * entry_length_),
        static_cast<std::size_t>(entries * entry_length_));
    if (crc32c(stretch) != run.stretches[at / sample_spacing]) {
      throw bytes_not_as_written(file_, run.first_byte + at * entry_length_, stretch.size());
    }
  }
}

bool PieceMerge::read_piece(std::size_t p, PieceWork& work, std::vector<RunReads>& reads) {
  work.failure = nullptr;
  std::size_t used = 0;
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    const Run& run = runs_[r];
    RunReads& run_reads = reads[r];
    const std::uint64_t start = run_reads.cut;
    const std::uint64_t end = read_ends_[p * runs_.size() + r];
    work.runs[r] = {};
    if (end <= start) continue;
    const std::uint64_t offset = run.first_byte + start * entry_length_;
    const auto bytes = static_cast<std::size_t>((end - start) * entry_length_);
    std::uint8_t* const into = work.reads.data() + used;
    last_read_slot_ = static_cast<std::uint32_t>(offset / entry_length_ + 1);
    try {
      const std::size_t got = file_.read_at(offset, {into, bytes});
      if (got != bytes) {
        throw Failure(FailureKind::disk_media_error,
                      "reading " + file_.role() + " " + file_.host_path().string() +
                          ": it ends at byte " + std::to_string(offset + got) +
                          ", before the runs written to it");
      }
      check_read(run, run_reads, start, end, into);
    } catch (...) {
      work.failure = std::current_exception();
      work.last_slot = last_read_slot_;
      return false;
    }
    const std::uint64_t ends_at =
        p < bounds_.size() ? start + lower_bound(into, end - start, bounds_[p]) : end;
    work.runs[r] = {into, static_cast<std::size_t>((ends_at - start) * entry_length_)};
    run_reads.tail = crc32c({into + static_cast<std::size_t>((ends_at - start) * entry_length_),
                             static_cast<std::size_t>((end - ends_at) * entry_length_)});
    run_reads.cut = ends_at;
    run_reads.read_end = end;
    used += bytes;
  }
  work.last_slot = last_read_slot_;
  return true;
}

template <typename Make>
void PieceMerge::merge_piece(PieceWork& work, std::size_t output_bytes, const Make& make) const {
  RunTournament tournament(entry_length_, static_cast<std::int32_t>(runs_.size()));
  std::vector<const std::uint8_t*> next(runs_.size());
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    const auto number = static_cast<std::int32_t>(r + 1);
    if (work.runs[r].empty()) {
      tournament.set_exhausted(number);
    } else {
      tournament.set_entry(number, work.runs[r].first(entry_length_));
      next[r] = work.runs[r].data() + entry_length_;
    }
  }
  tournament.start();
  // The winners not yet made, which lie in the piece's reads.
  std::array<const std::uint8_t*, made_at_once> chosen;
  std::size_t held = 0;
  std::uint8_t* out = work.output.data();
  auto make_chosen = [&] {
    make(std::span<const std::uint8_t* const>(chosen.data(), held), out);
    out += held * output_bytes;
    held = 0;
  };
  std::uint64_t made = 0;
  for (std::int32_t number = tournament.winner(); number != 0; number = tournament.winner()) {
    chosen[held++] = tournament.winner_entry().data();
    if (held == chosen.size()) make_chosen();
    ++made;
    const auto r = static_cast<std::size_t>(number - 1);
    if (next[r] == work.runs[r].data() + work.runs[r].size()) {
      tournament.exhaust_winner();
    } else {
      tournament.replace_winner({next[r], entry_length_});
      next[r] += entry_length_;
    }
  }
  if (held != 0) make_chosen();
  work.output_entries = made;
}

template <typename Make, typename Write>
void PieceMerge::merge(WorkerPool& pool, std::size_t output_bytes, const Make& make,
                       const Write& write) {
  try {
    merge_pieces(pool, output_bytes, make, write);
  } catch (...) {
    rethrow_at_item(item_);
  }
}

template <typename Make, typename Write>
void PieceMerge::merge_pieces(WorkerPool& pool, std::size_t output_bytes, const Make& make,
                              const Write& write) {
  const std::size_t pieces = bounds_.size() + 1;
  std::uint64_t entries = 0;
  for (const Run& run : runs_) entries += run.entries;
  const std::size_t paid =
      WorkSize{static_cast<std::size_t>(entries), least_shared_merge_entries}.threads_paid(
          pool.threads());
  std::size_t workers =
      std::min<std::size_t>({paid - 1, MergeBudget::most_pieces_at_once / 2, pieces});
  // The writer waits for the workers' pieces: each needs a thread of its own.
  if (workers != 0) workers = pool.ready_threads(workers + 1) - 1;
  if (workers == 0) {
    merge_on_calling_thread(output_bytes, make, write);
    return;
  }

  PieceHandOver hand_over;
  hand_over.pieces = pieces;
  hand_over.workers = workers;
  hand_over.wake = std::vector<std::condition_variable>(workers + 1);
  hand_over.reads.resize(runs_.size());
  hand_over.in_flight.reserve(2 * workers);
  for (std::size_t i = 0; i < 2 * workers; ++i) {
    hand_over.in_flight.push_back(make_piece_work(output_bytes));
  }
  hand_over.ready.assign(hand_over.in_flight.size(), PieceHandOver::none);

  pool.run_on_each(workers + 1, [&](std::size_t thread) {
    if (thread == 0) {
      write_pieces(hand_over, output_bytes, write);
    } else {
      work_pieces(hand_over, thread, output_bytes, make);
    }
  });
}

std::span<const std::uint8_t> PieceMerge::output_of(const PieceWork& work,
                                                    std::size_t output_bytes) {
  return std::span<const std::uint8_t>(
      work.output.data(), static_cast<std::size_t>(work.output_entries) * output_bytes);
}

template <typename Make, typename Write>
void PieceMerge::merge_on_calling_thread(std::size_t output_bytes, const Make& make,
                                         const Write& write) {
  const std::size_t pieces = bounds_.size() + 1;
  std::vector<RunReads> reads(runs_.size());
  PieceWork work = make_piece_work(output_bytes);
  for (std::size_t p = 0; p < pieces; ++p) {
    if (!read_piece(p, work, reads)) {
      item_ = work.last_slot;
      std::rethrow_exception(work.failure);
    }
    merge_piece(work, output_bytes, make);
    item_ = work.last_slot;
    write(output_of(work, output_bytes));
  }
}

template <typename Write>
void PieceMerge::write_pieces(PieceHandOver& hand_over, std::size_t output_bytes,
                              const Write& write) {
  const std::size_t workers = hand_over.workers;
  for (std::size_t p = 0; p < hand_over.pieces; ++p) {
    const std::size_t index = (p % workers) * 2 + (p / workers) % 2;
    PieceWork& work = hand_over.in_flight[index];
    {
      std::unique_lock lock(hand_over.mutex);
      hand_over.wake[0].wait(lock, [&] { return hand_over.ready[index] == p; });
    }
    item_ = work.last_slot;
    try {
      if (work.failure) std::rethrow_exception(work.failure);
      write(output_of(work, output_bytes));
    } catch (...) {
      {
        const std::lock_guard lock(hand_over.mutex);
        hand_over.stopped = true;
      }
      for (std::size_t w = 1; w <= workers; ++w) hand_over.wake[w].notify_one();
      throw;
    }
    {
      const std::lock_guard lock(hand_over.mutex);
      hand_over.ready[index] = PieceHandOver::none;
    }
    hand_over.wake[hand_over.worker_of(p)].notify_one();
  }
}

template <typename Make>
void PieceMerge::work_pieces(PieceHandOver& hand_over, std::size_t number, std::size_t output_bytes,
                             const Make& make) {
  const std::size_t workers = hand_over.workers;
  for (std::size_t p = number - 1, k = 0; p < hand_over.pieces; p += workers, ++k) {
    const std::size_t index = (number - 1) * 2 + k % 2;
    PieceWork& work = hand_over.in_flight[index];
    bool read = false;
    {
      std::unique_lock lock(hand_over.mutex);
      hand_over.wake[number].wait(lock, [&] {
        return hand_over.stopped ||
               (hand_over.ready[index] == PieceHandOver::none && hand_over.reading == p);
      });
      if (hand_over.stopped) return;
      read = !hand_over.reads_stopped;
    }
    // This piece's reads, after those of the piece before.
    const bool whole = read && read_piece(p, work, hand_over.reads);
    if (!read) work.failure = nullptr;
    {
      const std::lock_guard lock(hand_over.mutex);
      hand_over.reading = p + 1;
      if (!whole) hand_over.reads_stopped = true;
    }
    if (p + 1 < hand_over.pieces) hand_over.wake[hand_over.worker_of(p + 1)].notify_one();
    if (whole) {
      try {
        merge_piece(work, output_bytes, make);
      } catch (...) {
        work.failure = std::current_exception();
      }
    }
    {
      const std::lock_guard lock(hand_over.mutex);
      // A piece after a failed read is never written: the failure is met first.
      if (read) hand_over.ready[index] = p;
    }
    hand_over.wake[0].notify_one();
    if (!read) return;
  }
}

}  // namespace

void RunSamples::add_entries(std::span<const std::uint8_t> more, std::size_t entry_length,
                             std::uint64_t first) {
  const std::uint64_t count = more.size() / entry_length;
  for (std::uint64_t at = (first + sample_spacing - 1) / sample_spacing * sample_spacing;
       at < first + count; at += sample_spacing) {
    const std::uint8_t* const entry =
        more.data() + static_cast<std::size_t>(at - first) * entry_length;
    entries.insert(entries.end(), entry, entry + entry_length);
  }
}

MergeBudget::MergeBudget(std::int64_t memory, std::size_t entry_length)
    : memory_(std::max<std::int64_t>(memory, 1)),
      entry_length_(entry_length),
      fan_in_(std::max<std::uint64_t>(
          2, static_cast<std::uint64_t>(memory_) /
                 std::max(entry_length, min_block_bytes / entry_length * entry_length))) {}

std::uint64_t MergeBudget::piece_entries(std::size_t output_bytes) const {
  const std::uint64_t share = static_cast<std::uint64_t>(memory_) / most_pieces_at_once;
  return std::max(least_piece_entries, share / (entry_length_ + output_bytes));
}

MergeBudget merge_budget_for(std::int64_t memory, std::size_t entry_length) {
  return {std::max(memory, least_merge_memory), entry_length};
}

IndexPlan plan_merge_in_passes(std::uint64_t entry_count, std::uint64_t run_length,
                               const MergeBudget& budget) {
  const RunLayout runs{0, run_length, entry_count};
  std::uint64_t count = runs.run_count();
  if (count <= 1) return {IndexSource::memory, 0, 0};
  std::int64_t passes = 1;
  for (std::uint64_t left = count; left > budget.fan_in(); ++passes) {
    left = (left + budget.fan_in() - 1) / budget.fan_in();
  }
  return {IndexSource::merge_in_passes, static_cast<std::int64_t>(count), passes};
}

RunsMerged merge_runs(HostFile& reopened_work_file, SequentialOutput& work_file, RunLayout layout,
                      const RunSamples& samples, const RunChecksums& checksums,
                      std::size_t entry_length, const MergeBudget& budget, IndexSink& index,
                      WorkerPool& pool) {
  // The slot of the last piece written, from one merge of runs to the next.
  std::optional<std::uint32_t> item;
  try {
    const std::uint64_t fan_in = budget.fan_in();
    std::uint64_t passes = 1;
    RunSamples pass_samples;
    RunChecksums pass_checksums;
    const RunSamples* layout_samples = &samples;
    const RunChecksums* layout_checksums = &checksums;
    while (layout.run_count() > fan_in) {
      ++passes;
      // The runs of this pass must be in the file before they are read.
      work_file.flush();
      assert(work_file.bytes_written() % entry_length == 0);
      const RunLayout merged{work_file.bytes_written(),
                             std::min(layout.entry_count, layout.run_length * fan_in),
                             layout.entry_count};
      RunSamples merged_samples;
      RunChecksums merged_checksums;
      const std::uint64_t runs = layout.run_count();
      for (std::uint64_t first = 0; first < runs; first += fan_in) {
        // The merged run's samples and checksums, as its entries are written.
        std::uint64_t written = 0;
        auto write = [&](std::span<const std::uint8_t> entries) {
          merged_samples.add_entries(entries, entry_length, written);
          merged_checksums.add_entries(entries, entry_length, written);
          written += entries.size() / entry_length;
          work_file.write_records(entries, entry_length);
        };
        PieceMerge pieces(reopened_work_file, layout, *layout_samples, *layout_checksums, first,
                          std::min(fan_in, runs - first), entry_length,
                          budget.piece_entries(entry_length), item);
        pieces.merge(
            pool, entry_length,
            [&](std::span<const std::uint8_t* const> entries, std::uint8_t* out) {
              for (const std::uint8_t* const entry : entries) {
                std::memcpy(out, entry, entry_length);
                out += entry_length;
              }
            },
            write);
        item = pieces.item();
      }
      layout = merged;
      pass_samples = std::move(merged_samples);
      layout_samples = &pass_samples;
      pass_checksums = std::move(merged_checksums);
      layout_checksums = &pass_checksums;
    }
    work_file.flush();
    const std::uint64_t runs = layout.run_count();
    if (runs == 0) return {passes, item};
    PieceMerge pieces(reopened_work_file, layout, *layout_samples, *layout_checksums, 0, runs,
                      entry_length, budget.piece_entries(index.line_length()), item);
    pieces.merge(
        pool, index.line_length(),
        [&](std::span<const std::uint8_t* const> entries, std::uint8_t* out) {
          index.make_lines(entries, entry_length, out);
        },
        [&](std::span<const std::uint8_t> lines) { index.write_made_lines(lines); });
    return {passes, pieces.item()};
  } catch (...) {
    rethrow_at_item(item);
  }
}

}  // namespace vuvudava
