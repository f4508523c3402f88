// The run's set-up: the actions that carry out the set-up's steps (the input
// held to its state at open, the index and sorted file staged, the work file
// made the job's own, the threads), and the work files' commit or give-up in
// their order.

#include "job/work_setup.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "job/interruption.h"
#include "job/terminal_signals.h"
#include "replace/earlier_file_pages.h"
#include "replace/private_file.h"

namespace vuvudava {

namespace {

// The run's actions in the set-up's steps: the files opened and created, and
// kept with the entry builder and the threads until they make the Work. What
// a failed set-up made goes when they do, the last made first: the merge
// file, the sorted file, the index file, the input.
class WorkMaking final : public SetUpActions {
 public:
  WorkMaking(const ControlValues& control, const JobMode& mode, const WorkRequests& requests)
      : control_(control), mode_(mode), requests_(requests) {}

  void keep_input(HostFile input) override {
    // The job reads the file as it is now, and only that: a read that finds it
    // longer or shorter fails the job, as does a change seen once it is read.
    input.hold_to_state_at_open();
    input_.emplace(std::move(input), control_.record_length,
                   mode_.input_block_bytes(control_.record_length), mode_.read_ahead_blocks);
  }

  void keep_entry_builder(EntryBuilder builder) override { builder_.emplace(std::move(builder)); }

  std::filesystem::path stage_outputs(const HostPath& index_path,
                                      const std::optional<HostPath>& sorted_path,
                                      std::span<const FileInUse> in_use, JobPlan&) override {
    index_.emplace(StagedOutput::create(index_path, "index file", in_use, *requests_.wait,
                                        OutputEnding::end_mark, requests_.notes));
    if (sorted_path) {
      // What the index's set-up found or made is in use too.
      std::vector<FileInUse> others(in_use.begin(), in_use.end());
      for (const FileInUse& file :
           index_->files_in_use("the index file", "the index file's lock file")) {
        others.push_back(file);
      }
      sorted_.emplace(StagedOutput::create(*sorted_path, "sorted file", others, *requests_.wait,
                                           OutputEnding::none, requests_.notes));
      if (!index_->staged_file()) throw index_not_read_back(*sorted_path, index_->target_path());
    }
    // Large earlier files that go at the end lose their cached pages
    // meanwhile, so that their removal after the last flush is short.
    drop_earlier_file_pages(*index_, in_use, released_);
    if (sorted_) drop_earlier_file_pages(*sorted_, in_use, released_);
    return index_->target_path();
  }

  void make_work_file(const HostPath& work_path, JobPlan&) override {
    // The work drive may be a directory others write to, and the file holds
    // every record's keys: it is the job's own new or reused file, never one a
    // link leads to, locked before it is truncated.
    PrivateFile opened = open_private_file(work_path, "work file", *requests_.wait);
    work_file_lock_ = std::move(opened.lock);
    work_file_.emplace(std::move(opened.file));
    // An earlier work file that a new one replaced is given back meanwhile.
    if (opened.earlier_file) {
      released_.release(std::move(*opened.earlier_file), std::move(opened.earlier_lock));
    }
  }

  void start_threads(const JobMode& mode) override {
    pool_ = std::make_unique<WorkerPool>(mode.work_threads);
  }

  // The Work of the plan that the steps resolved, once they all have.
  Work work(const JobPlan& plan) {
    return Work{plan.mode,
                std::move(*input_),
                std::move(*builder_),
                plan.record_count_estimate,
                plan.records_in_file,
                plan.index_digits,
                std::move(*index_),
                std::move(work_file_lock_),
                std::move(*work_file_),
                plan.capacity,
                std::move(sorted_),
                std::move(pool_),
                std::move(released_)};
  }

 private:
  const ControlValues& control_;
  const JobMode& mode_;
  const WorkRequests& requests_;
  // In the order they are made, so that they go in the reverse order.
  std::optional<RecordStream> input_;
  std::optional<EntryBuilder> builder_;
  std::optional<StagedOutput> index_;
  std::optional<StagedOutput> sorted_;
  FileLock work_file_lock_;
  std::optional<SequentialOutput> work_file_;
  std::unique_ptr<WorkerPool> pool_;
  BackgroundRelease released_;
};

}  // namespace

ScanSettings Work::scan_settings() const {
  return {input.record_length(), record_count_estimate, mode.last_record_number,
          mode.beyond_limit_hint, pool.get()};
}

OrderingSettings Work::ordering_settings() const {
  return {mode.ordering, builder.entry_length(), capacity, records_in_input, mode.memory,
          pool.get(),    mode.spill_threads};
}

std::vector<StagedOutput*> Work::outputs() {
  std::vector<StagedOutput*> files = {&index};
  if (sorted) files.push_back(&*sorted);
  return files;
}

void Work::commit() {
  // A change of the input since it was last looked at (while the runs were
  // merged) fails the job before the index takes the earlier one's place.
  input.host_file().check_unchanged();
  input.close();
  if (work_file.is_open()) work_file.close();
  // The last safe point before the index is replaced; a signal during the
  // replacement itself puts the earlier index back.
  stop_if_interrupted();
  const std::vector<StagedOutput*> files = outputs();
  place_together(files);
  // Every new file is in its place on the disk: the job has succeeded, and no
  // signal may make it end otherwise.
  ignore_interrupts();
  finish_together(files);
}

void Work::abandon() {
  abandon_together(outputs());
  try {
    input.close();
  } catch (const Failure&) {
  }
  try {
    if (work_file.is_open()) work_file.close();
  } catch (const Failure&) {
  }
}

Work prepare_work(const ControlValues& control, const DriveMap& drives, const JobMode& mode,
                  const WorkRequests& requests) {
  WorkMaking making(control, mode, requests);
  const JobPlan plan = set_up_job(control, drives, mode, requests.sorted_file, making);
  return making.work(plan);
}

}  // namespace vuvudava
