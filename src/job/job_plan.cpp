// The plan of a job: the set-up's walk with its actions rehearsed (looks at
// what the run's would refuse, nothing made), the plan's text lines, and
// run_plan, which prints it or reports the failure as a run would.

#include "job/job_plan.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/plain_output.h"
#include "control/notes.h"
#include "job/driver.h"
#include "job/job_phase.h"
#include "job/set_up.h"
#include "keys/entry_builder.h"
#include "os/absolute_path.h"
#include "os/host_file.h"
#include "os/link_target.h"
#include "os/os_error.h"
#include "replace/staging_names.h"
#include "scan/record_scan.h"

namespace vuvudava {

namespace {

// An output written through its links: replaced when they lead to a file.
FileUse use_of_output(const HostPath& path) {
  return identity_of(path, path.system_calls()) ? FileUse::replace : FileUse::create;
}

// What the index's set-up refuses before it makes anything: a name that
// leads through a link the job may not follow, or to a name kept for the
// files beside an output, or to a file in use. Returns where the name leads.
std::filesystem::path look_at_index_file(const HostPath& index_path,
                                         std::span<const FileInUse> in_use) {
  const std::string role = "index file";
  SystemCalls& calls = index_path.system_calls();
  const std::filesystem::path target = final_target(index_path, role, calls);
  refuse_reserved_name(target, role, index_path);
  refuse_if_in_use(identity_of(index_path, calls), in_use, role, index_path);
  return target;
}

// The work file takes the place of anything under its name but a directory,
// which the run refuses and leaves alone.
FileUse look_at_work_file(const HostPath& work_path) {
  struct stat status {};
  if (work_path.system_calls().lstat(work_path.c_str(), &status) != 0) return FileUse::create;
  if (S_ISDIR(status.st_mode)) {
    throw Failure(FailureKind::bad_file_number,
                  file_context(FileAction::creating, "work file", work_path), EISDIR);
  }
  return FileUse::replace;
}

// The set-up's actions rehearsed: what the run's would refuse before they
// make anything is refused the same way, what each output would replace is
// noted in the plan, and nothing is kept, created, truncated, locked or
// replaced.
class Rehearsal final : public SetUpActions {
 public:
  // The input was only opened for its size: it is closed again at once.
  void keep_input(HostFile) override {}
  void keep_entry_builder(EntryBuilder) override {}

  std::filesystem::path stage_outputs(const HostPath& index_path,
                                      const std::optional<HostPath>& sorted_path,
                                      std::span<const FileInUse> in_use, JobPlan& plan) override {
    if (sorted_path) plan.sorted_file->use = use_of_output(*sorted_path);
    const std::filesystem::path index_target = look_at_index_file(index_path, in_use);
    plan.index_file.use = use_of_output(index_path);
    return index_target;
  }

  void make_work_file(const HostPath& work_path, JobPlan& plan) override {
    plan.work_file.use = look_at_work_file(work_path);
  }

  void start_threads(const JobMode&) override {}
};

std::string_view use_name(FileUse use) {
  switch (use) {
    case FileUse::read:
      return "read";
    case FileUse::create:
      return "create";
    case FileUse::replace:
      return "replace";
  }
  return {};
}

std::string_view merge_name(IndexSource source) {
  switch (source) {
    case IndexSource::memory:
      return "none";
    case IndexSource::buffered_merge:
      return "buffered";
    case IndexSource::direct_merge:
      return "direct";
    case IndexSource::merge_in_passes:
      return "in passes";
  }
  return {};
}

std::string mode_name(const JobMode& mode) {
  const bool stable = mode.suffix.order == SuffixOrder::high_byte_first;
  const std::string name = mode.ordering == OrderingMethod::gather_and_sort ? "large" : "default";
  return stable ? name + ", stable" : name;
}

void add_item(std::string& text, std::string_view name, std::string_view value) {
  text.append(name).append(": ").append(value).push_back('\n');
}

void add_file(std::string& text, std::string_view name, const PlannedFile& file) {
  add_item(
      text, name,
      std::string(use_name(file.use)) + " " + printable(shown_path(file.host_path).string()));
}

}  // namespace

JobPlan plan_job(const ControlValues& control, const DriveMap& drives, const JobMode& mode,
                 const std::optional<std::string>& sorted_file) {
  Rehearsal rehearsal;
  return set_up_job(control, drives, mode, sorted_file, rehearsal);
}

std::string plan_text(const JobPlan& plan) {
  const ControlValues& control = plan.control;
  std::string text;
  add_item(text, "mode", mode_name(plan.mode));
  add_file(text, "control file", plan.control_file);
  add_file(text, "input file", plan.input_file);
  add_item(text, "input size", std::to_string(plan.input_size));
  add_item(text, "record length", std::to_string(control.record_length));
  add_item(text, "records in file", std::to_string(plan.records_in_file));
  add_item(text, "record count estimate", std::to_string(plan.record_count_estimate));
  add_item(text, "keys", std::to_string(control.key_table.keys.size()));
  for (std::size_t k = 0; k < control.key_table.keys.size(); ++k) {
    const KeyField& key = control.key_table.keys[k];
    add_item(text, "key " + std::to_string(k + 1),
             "start " + std::to_string(key.start) + " length " + std::to_string(key.length) +
                 " type " + key_type_name(key) + " order " +
                 (control.key_table.descending(k) ? "D" : "A") + " encoded " +
                 std::to_string(encoded_length(key)));
  }
  add_item(text, "entry length", std::to_string(plan.entry_length));
  add_item(text, "memory", std::to_string(plan.mode.memory));
  add_item(text, "capacity", std::to_string(plan.capacity));
  add_item(text, "entries at most", std::to_string(plan.entries_at_most));
  add_item(text, "runs at most", std::to_string(plan.index.run_count));
  add_item(text, "merge", merge_name(plan.index.source));
  if (plan.index.source == IndexSource::merge_in_passes) {
    add_item(text, "merge passes", std::to_string(plan.index.passes));
  }
  if (plan.mode.index_width == IndexLineWidth::record_count_digits) {
    add_item(text, "index line digits", std::to_string(plan.index_digits));
  }
  add_file(text, "index file", plan.index_file);
  if (plan.sorted_file) add_file(text, "sorted file", *plan.sorted_file);
  add_file(text, "work file", plan.work_file);
  return text;
}

int run_plan(const JobOptions& options, int out_fd, int error_fd) {
  DriveMap drives = options.drives;
  drives.use_system_calls(*options.system_calls);
  JobLocation location;
  std::vector<ControlItem> control_items;
  // The notes a run writes on the job's files, as far as the plan gets.
  std::vector<std::string> notes;
  std::optional<Failure> failed;
  try {
    try {
      location = {JobPhase::control_file, 0};
      const ControlValues control =
          read_job_control(drives, options.control_file, control_items, notes);
      // Until the set-up the job stands at the last item read.
      location.item = static_cast<std::uint32_t>(control_items.size());
      const JobMode mode = choose_job_mode(options);
      location = {JobPhase::work_setup, 1};
      const JobPlan plan = plan_job(control, drives, mode, options.sorted_file);
      // The plan ends where the run's set-up ends.
      location.item = last_setup_step;
      if (auto note =
              input_size_note(plan.input_file.host_path, plan.input_size, control.record_length)) {
        notes.push_back(std::move(*note));
      }
      if (auto note = negative_estimate_note(
              plan.input_file.host_path, plan.record_count_estimate,
              plan.input_size / static_cast<std::uint64_t>(control.record_length),
              control.record_length)) {
        notes.push_back(std::move(*note));
      }
      write_text(out_fd, plan_text(plan));
    } catch (const std::bad_alloc&) {
      throw Failure(FailureKind::out_of_memory);
    }
  } catch (const Failure& failure) {
    location = location_of(failure, location);
    failed = failure;
  }
  const JobEnd end{failed, 0, location, control_items, notes, false, &drives};
  if (failed) return report_failed_start(options, end, out_fd, error_fd);
  write_closing_lines(error_fd, end, options.control_file);
  return exit_success;
}

}  // namespace vuvudava
