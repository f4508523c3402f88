// The run and its workspace, the spill of a sorted run with its samples and
// checksums, and the index written from memory or by merge_runs once the
// merge has the memory to itself.

#include "ordering/gathering_ordering.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <stdexcept>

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

}  // namespace

GatheringOrdering::GatheringOrdering(const OrderingSettings& settings, SequentialOutput& work_file,
                                     SortListener& listener)
    : pool_(settings.pool != nullptr ? *settings.pool : own_pool_),
      entry_length_(settings.entry_length),
      memory_(settings.memory),
      work_file_(work_file),
      listener_(listener),
      room_(std::max<std::uint64_t>(
          1, std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(settings.capacity, 1)),
                      settings.most_entries))),
      run_(allocate_entries(room_, entry_length_)),
      workspace_(allocate_entries(room_, entry_length_)) {}

std::span<std::uint8_t> GatheringOrdering::held_entries() {
  return {run_.data(), static_cast<std::size_t>(held_) * entry_length_};
}

std::span<std::uint8_t> GatheringOrdering::claim_entry_places(std::size_t wanted) {
  if (held_ == room_) spill_run();
  const std::uint64_t count = std::min<std::uint64_t>(wanted, room_ - held_);
  return {run_.data() + static_cast<std::size_t>(held_) * entry_length_,
          static_cast<std::size_t>(count) * entry_length_};
}

void GatheringOrdering::insert_claimed_entries(std::size_t count) {
  assert(held_ + count <= room_);
  held_ += count;
  total_ += count;
}

void GatheringOrdering::spill_run() {
  listener_.show_spill_start();
  radix_sort(held_entries(), workspace_, entry_length_, pool_);
  try {
    samples_.add_run(held_entries(), entry_length_);
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "keeping the samples of the runs");
  }
  checksums_.add_run(held_entries(), entry_length_, pool_);
  work_file_.write(held_entries());
  held_ = 0;
  ++runs_;
  listener_.show_spill_end();
}

void GatheringOrdering::write_index(IndexSink& index) {
  if (runs_ == 0) {
    radix_sort(held_entries(), workspace_, entry_length_, pool_);
    listener_.show_count_message(static_cast<std::int64_t>(held_));
    index.write_contiguous_entries(held_entries(), entry_length_, pool_);
    return;
  }
  if (held_ != 0) spill_run();
  // The merge has the memory to itself.
  run_ = FileBytes();
  workspace_ = FileBytes();
  // Read back while it is still written, only as the file written with every
  // byte of the runs.
  work_file_.flush();
  HostFile reopened_work_file = work_file_.reopen_for_reading();
  listener_.show_merge_start();
  const RunsMerged merged =
      merge_runs(reopened_work_file, work_file_, {0, room_, total_}, samples_, checksums_,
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
