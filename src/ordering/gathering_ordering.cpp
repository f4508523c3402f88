// The run and its workspace, the spill of a sorted run with its samples and
// checksums (on the scan's thread, or on the spill thread while the scan
// fills the next run), and the index written from memory or by merge_runs
// once the merge has the memory to itself.

#include "ordering/gathering_ordering.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <stdexcept>
#include <system_error>

#include "base/failure.h"
#include "ordering/radix_sort.h"
#include "ordering/run_merge.h"
#include "os/host_file.h"

namespace vuvudava {

namespace {

FileBytes allocate_entries(std::uint64_t entries, std::size_t entry_length) {
  try {
    if (entries > SIZE_MAX / entry_length) throw std::bad_alloc();
    return FileBytes::uninitialised(static_cast<std::size_t>(entries) * entry_length);
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the run of sort entries");
  }
}

// The entries the memory holds as one run at settings.
std::uint64_t room_of(const OrderingSettings& settings) {
  return std::max<std::uint64_t>(
      1, std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(settings.capacity, 1)),
                  settings.most_entries));
}

// Two runs and a workspace in the memory of one run and its workspace.
std::uint64_t two_run_length(std::uint64_t room) {
  return std::max<std::uint64_t>(1, room * 2 / 3);
}

}  // namespace

bool holds_two_runs(const OrderingSettings& settings) {
  const std::uint64_t room = room_of(settings);
  return settings.most_entries > room &&
         two_run_length(room) * settings.entry_length >= least_two_run_bytes;
}

std::uint64_t gathering_run_length(const OrderingSettings& settings) {
  const std::uint64_t room = room_of(settings);
  return holds_two_runs(settings) ? two_run_length(room) : room;
}

GatheringOrdering::GatheringOrdering(const OrderingSettings& settings, SequentialOutput& work_file,
                                     SortListener& listener)
    : pool_(settings.pool != nullptr ? *settings.pool : own_pool_),
      entry_length_(settings.entry_length),
      memory_(settings.memory),
      work_file_(work_file),
      listener_(listener),
      run_length_(gathering_run_length(settings)) {
  if (holds_two_runs(settings) && settings.spill_threads > 0) {
    try {
      spill_pool_ = std::make_unique<WorkerPool>(settings.spill_threads);
      spill_thread_.emplace();
    } catch (const std::system_error&) {
      // No thread to spare: the scan waits for each run.
      spill_pool_.reset();
    }
    spills_alongside_ = spill_thread_.has_value();
  }
  run_ = allocate_entries(run_length_, entry_length_);
  workspace_ = allocate_entries(run_length_, entry_length_);
  if (spills_alongside_) spilling_ = allocate_entries(run_length_, entry_length_);
}

std::span<std::uint8_t> GatheringOrdering::held_entries() {
  return {run_.data(), static_cast<std::size_t>(held_) * entry_length_};
}

std::span<std::uint8_t> GatheringOrdering::claim_entry_places(std::size_t wanted) {
  if (held_ == run_length_) spill_run();
  const std::uint64_t count = std::min<std::uint64_t>(wanted, run_length_ - held_);
  return {run_.data() + static_cast<std::size_t>(held_) * entry_length_,
          static_cast<std::size_t>(count) * entry_length_};
}

void GatheringOrdering::insert_claimed_entries(std::size_t count) {
  assert(held_ + count <= run_length_);
  held_ += count;
  total_ += count;
}

void GatheringOrdering::spill_run() {
  listener_.show_spill_start();
  if (spills_alongside_) {
    // The run before has been written, so its memory takes the next entries
    // while this one is written.
    finish_spill();
    std::swap(run_, spilling_);
    const std::span<std::uint8_t> run(spilling_.data(),
                                      static_cast<std::size_t>(held_) * entry_length_);
    spill_thread_->start([this, run] { write_run(run, *spill_pool_); });
  } else {
    write_run(held_entries(), pool_);
  }
  held_ = 0;
  ++runs_;
  listener_.show_spill_end();
}

void GatheringOrdering::write_run(std::span<std::uint8_t> run, WorkerPool& pool) {
  radix_sort(run, workspace_, entry_length_, pool);
  try {
    samples_.add_run(run, entry_length_);
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "keeping the samples of the runs");
  }
  checksums_.add_run(run, entry_length_, pool);
  work_file_.write(run);
}

void GatheringOrdering::finish_spill() {
  if (spill_thread_) spill_thread_->finish();
}

void GatheringOrdering::write_index(IndexSink& index) {
  if (runs_ == 0) {
    radix_sort(held_entries(), workspace_, entry_length_, pool_);
    listener_.show_count_message(static_cast<std::int64_t>(held_));
    index.write_contiguous_entries(held_entries(), entry_length_, pool_);
    return;
  }
  // The last run is written on all threads, once the one before it has been.
  finish_spill();
  if (held_ != 0) {
    listener_.show_spill_start();
    write_run(held_entries(), pool_);
    ++runs_;
    listener_.show_spill_end();
  }
  // The merge has the memory to itself.
  run_ = FileBytes();
  workspace_ = FileBytes();
  spilling_ = FileBytes();
  // Read back while it is still written, only as the file written with every
  // byte of the runs.
  work_file_.flush();
  HostFile reopened_work_file = work_file_.reopen_for_reading();
  listener_.show_merge_start();
  const RunsMerged merged =
      merge_runs(reopened_work_file, work_file_, {0, run_length_, total_}, samples_, checksums_,
                 entry_length_, merge_budget_for(memory_, entry_length_), index, pool_);
  merge_passes_ = merged.passes;
  // The merge stands at its last slot until the file is closed.
  try {
    reopened_work_file.close();
  } catch (...) {
    rethrow_at_item(merged.last_slot);
  }
}

OrderingTally GatheringOrdering::tally() const {
  OrderingTally tally{total_, runs_, std::nullopt, merge_passes_};
  if (runs_ != 0) tally.merge = MergeStrategy::in_passes;
  return tally;
}

}  // namespace vuvudava
