// The set-up of a job, walked once for a run and for --plan alike: its six
// steps in their fixed order, each resolving its part of the job's plan and
// then handing it to the actions that carry it out (a run) or only look at it.

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "control/control_file.h"
#include "job/job_mode.h"
#include "job/job_plan.h"
#include "keys/entry_builder.h"
#include "os/host_file.h"
#include "os/host_names.h"
#include "os/host_path.h"

namespace vuvudava {

// The set-up's steps in their order; a failure or an interruption met in one
// is marked with its number.
enum class SetUpStep : std::uint32_t {
  input_file = 1,  // the input record file opened, its size
  entry_builder,   // the key fields laid out, the entry length
  estimate,        // the record count estimate, the records, the index line digits
  outputs,         // the index file, and the sorted file
  work_file,       // the work file
  capacity,        // the capacity, the index's plan and the threads
};

// The set-up's last step, where the job stands until its scan begins.
inline constexpr std::uint32_t last_setup_step = static_cast<std::uint32_t>(SetUpStep::capacity);

// What the steps do with their part of the plan once they have resolved it.
// A run opens, creates and keeps the job's files (prepare_work); --plan only
// looks at what that would refuse and at what is there to be replaced, and
// creates, truncates, locks or replaces nothing (plan_job). Each action is
// taken once, in this order, within its step and before the next step
// begins, so that whichever failure the run meets first, the plan meets
// first too, marked with the same step.
class SetUpActions {
 public:
  virtual ~SetUpActions() = default;

  // Step 1: the input record file, open for reading; the plan has its path
  // and size.
  virtual void keep_input(HostFile input) = 0;
  // Step 2: the key fields' views over the records.
  virtual void keep_entry_builder(EntryBuilder builder) = 0;
  // Step 4: the index file at index_path, and the sorted file at sorted_path
  // when the job writes one, its name already checked (none of the files in
  // use, the index or the work file); in_use are the control and input files.
  // Returns where the index's name leads, links followed, for the work file's
  // check. May add to plan what it finds of them.
  virtual std::filesystem::path stage_outputs(const HostPath& index_path,
                                              const std::optional<HostPath>& sorted_path,
                                              std::span<const FileInUse> in_use, JobPlan& plan) = 0;
  // Step 5: the work file at work_path, its name already checked (none of the
  // files in use, nor the index file). May add to plan what it finds of it.
  virtual void make_work_file(const HostPath& work_path, JobPlan& plan) = 0;
  // Step 6, the capacity known: the threads of the mode's work.
  virtual void start_threads(const JobMode& mode) = 0;
};

// Walks the set-up of the job of control by the rules of mode, with the
// sorted file of that name when it is given, and returns its plan: the files'
// host paths and the figures, each from the function the run itself works
// with. In each step its part of the plan is resolved, only looking, then
// handed to actions: 1 the input record file opened read-only (a missing one
// is "File not found") for its size; 2 the entry builder; 3 the record count
// estimate, the records in the file and the index line digits; 4 the sorted
// file's name checked (sorted_file_path), then the index and sorted files to
// actions.stage_outputs; 5 the work file's name checked (none of the control,
// input and index files, work_file_path), then to actions.make_work_file;
// 6 the capacity from the mode's memory figure and the index's plan, then
// the threads. A failure or an interruption, of a step or of its actions, is
// marked with the step (SetUpStep).
JobPlan set_up_job(const ControlValues& control, const DriveMap& drives, const JobMode& mode,
                   const std::optional<std::string>& sorted_file, SetUpActions& actions);

// The refusal of a sorted file (at sorted_path) whose index, which leads to
// index_target, cannot be read back: a device or FIFO written in place.
Failure index_not_read_back(const HostPath& sorted_path, const std::filesystem::path& index_target);

}  // namespace vuvudava
