// The walk of the set-up's six steps, the same for a run and for --plan, and
// the checks of the sorted and work files' names, which only look.

#include "job/set_up.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "job/capacity.h"
#include "ordering/entry_ordering.h"
#include "os/link_target.h"
#include "os/os_error.h"
#include "replace/staging_names.h"

namespace vuvudava {

namespace {

// The name of the work file on the work drive, e.g. "B:$$$.TMP".
std::string work_file_name(const ControlValues& control) {
  return control.drive_string + "$$$.TMP";
}

// Where the sorted file of that name is written, once it is known to be none
// of the files in use, nor the file the index name (index_path) leads to, nor
// the work file; the index must be one that can be read back, not a device or
// FIFO that is written in place. Throws Failure file_already_open, or
// bad_file_number for such an index. Only looks: nothing is created.
HostPath sorted_file_path(std::string_view stored_name, const ControlValues& control,
                          const DriveMap& drives, const HostPath& index_path,
                          std::span<const FileInUse> in_use) {
  const std::string role = "sorted file";
  HostPath path = path_for_new_file(stored_name, drives);
  SystemCalls& calls = path.system_calls();
  // Written through its links, as the index is: what they lead to counts.
  const std::filesystem::path target = final_target(path, role, calls);
  refuse_reserved_name(target, role, path);
  const std::optional<FileIdentity> entry = entry_identity_of(target, calls);
  refuse_if_in_use(entry, in_use, role, path);
  auto refuse = [&](std::string_view which) {
    throw Failure(FailureKind::file_already_open,
                  file_context(FileAction::creating, role, path) + ": it is " + std::string(which));
  };
  const std::filesystem::path index_target = final_target(index_path, "index file", calls);
  if (same_file_or_place(target, entry, index_target, calls)) refuse("the index file");
  if (same_file_or_place(target, entry, path_for_new_file(work_file_name(control), drives),
                         calls)) {
    refuse("the work file");
  }
  struct stat index_status {};
  if (calls.stat(index_target.c_str(), &index_status) == 0 && !S_ISREG(index_status.st_mode)) {
    throw index_not_read_back(path, index_target);
  }
  return path;
}

// The host path for the work file of that stored name, unless the name is
// one of the files in use or the index file, whose name leads to index_target
// (links followed). The work file takes the place of a link under its name, so
// the name's own entry counts, not what a link leads to; and while neither is
// there, a name that differs from the index's at most in case is the index
// file's too. Throws Failure file_already_open. Only looks.
HostPath work_file_path(std::string_view stored_name, const DriveMap& drives,
                        std::span<const FileInUse> in_use,
                        const std::filesystem::path& index_target) {
  const std::string role = "work file";
  HostPath path = path_for_new_file(stored_name, drives);
  SystemCalls& calls = path.system_calls();
  const std::optional<FileIdentity> entry = entry_identity_of(path, calls);
  refuse_if_in_use(entry, in_use, role, path);
  if (same_file_or_place(path, entry, index_target, calls)) {
    throw Failure(FailureKind::file_already_open,
                  file_context(FileAction::creating, role, path) + ": it is the index file");
  }
  return path;
}

}  // namespace

Failure index_not_read_back(const HostPath& sorted_path,
                            const std::filesystem::path& index_target) {
  return Failure(FailureKind::bad_file_number,
                 file_context(FileAction::creating, "sorted file", sorted_path) +
                     ": the index file " + index_target.string() +
                     " is not a regular file, and the records' order is read back from it");
}

JobPlan set_up_job(const ControlValues& control, const DriveMap& drives, const JobMode& mode,
                   const std::optional<std::string>& sorted_file, SetUpActions& actions) {
  JobPlan plan;
  plan.mode = mode;
  plan.control = control;
  plan.control_file = {FileUse::read, control.control_file_path};
  SetUpStep step = SetUpStep::input_file;
  try {
    const HostPath input_path = find_existing_file(control.input_file_name, drives);
    HostFile input = HostFile::open_for_reading(input_path, "input record file");
    const FileIdentity input_identity = input.identity();
    plan.input_size = input.size_at_open();
    plan.input_file = {FileUse::read, input_path};
    actions.keep_input(std::move(input));

    step = SetUpStep::entry_builder;
    EntryBuilder builder(control.key_table, control.record_length, mode.suffix);
    plan.entry_length = builder.entry_length();
    actions.keep_entry_builder(std::move(builder));

    step = SetUpStep::estimate;
    plan.record_count_estimate =
        estimate_record_count(plan.input_size, control.record_length, mode);
    plan.records_in_file = records_in_file(plan.input_size, control.record_length);
    plan.index_digits = index_line_digits(plan.input_size, control.record_length, mode);

    step = SetUpStep::outputs;
    const std::array<FileInUse, 2> in_use = {FileInUse{control.control_file, "the control file"},
                                             FileInUse{input_identity, "the input record file"}};
    // The index's own set-up follows its links and checks what they lead to.
    const HostPath index_path = path_for_new_file(control.output_file_name, drives);
    plan.index_file.host_path = index_path;
    // The sorted file's name is checked before the index is set up, so that a
    // name that is refused changes nothing.
    std::optional<HostPath> sorted_path;
    if (sorted_file) {
      sorted_path = sorted_file_path(*sorted_file, control, drives, index_path, in_use);
      plan.sorted_file = PlannedFile{.host_path = *sorted_path};
    }
    const std::filesystem::path index_target =
        actions.stage_outputs(index_path, sorted_path, in_use, plan);

    step = SetUpStep::work_file;
    const HostPath work_path =
        work_file_path(work_file_name(control), drives, in_use, index_target);
    plan.work_file.host_path = work_path;
    actions.make_work_file(work_path, plan);

    step = SetUpStep::capacity;
    plan.capacity = compute_capacity(mode, control.key_table.total_key_length, plan.entry_length);
    plan.entries_at_most = std::min<std::uint64_t>(plan.records_in_file, mode.last_record_number);
    plan.index =
        plan_entry_ordering({mode.ordering, plan.entry_length, plan.capacity, plan.records_in_file,
                             mode.memory, nullptr, mode.spill_threads},
                            plan.entries_at_most);
    actions.start_threads(mode);
    return plan;
  } catch (...) {
    rethrow_at_item(static_cast<std::uint32_t>(step));
  }
}

}  // namespace vuvudava
