// The plan's steps, numbered as the set-up's, the work file checked against
// the index as the run would find it, the plan's text lines, and run_plan,
// which prints it or reports the failure as a run would.

#include "job/job_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/plain_output.h"
#include "control/notes.h"
#include "job/capacity.h"
#include "job/driver.h"
#include "job/job_phase.h"
#include "job/work_setup.h"
#include "keys/entry_builder.h"
#include "keys/key_field_text.h"
#include "ordering/run_merge.h"
#include "os/host_file.h"
#include "os/link_target.h"
#include "os/os_error.h"
#include "scan/record_scan.h"

namespace vuvudava {

namespace {

std::filesystem::path absolute_path(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal();
}

PlannedFile planned_output(const HostPath& path, LinkRule links) {
  const bool exists = (links == LinkRule::followed ? identity_of(path, path.system_calls())
                                                   : entry_identity_of(path, path.system_calls()))
                          .has_value();
  return {exists ? FileUse::replace : FileUse::create, path};
}

// The run takes the work file for the index file when, neither of them there
// yet, the index's name (its links followed) and the work file's name stand in
// one directory and differ at most in case.
void check_work_file_against_new_index(const HostPath& index_path, const HostPath& work_path) {
  SystemCalls& calls = work_path.system_calls();
  const std::filesystem::path index_target = final_target(index_path, "index file", calls);
  if (same_file_or_place(work_path, entry_identity_of(work_path, calls), index_target, calls)) {
    throw Failure(
        FailureKind::file_already_open,
        file_context(FileAction::creating, "work file", work_path) + ": it is the index file");
  }
}

// The run refuses a directory under the work file's name and leaves it alone.
void check_work_file_is_no_directory(const HostPath& work_path) {
  struct stat status {};
  if (work_path.system_calls().lstat(work_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw Failure(FailureKind::bad_file_number,
                  file_context(FileAction::creating, "work file", work_path), EISDIR);
  }
}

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

// How the index of the planned entries is written, by the ordering of mode.
IndexPlan plan_index_of(const JobPlan& plan) {
  switch (plan.mode.ordering) {
    case OrderingMethod::ordered_insertion:
      return plan_index(static_cast<std::int32_t>(plan.entries_at_most),
                        static_cast<std::int32_t>(plan.capacity));
    case OrderingMethod::gather_and_sort:
      return plan_merge_in_passes(plan.entries_at_most, static_cast<std::uint64_t>(plan.capacity),
                                  merge_budget_for(plan.mode.memory, plan.entry_length));
  }
  return {};
}

void add_item(std::string& text, std::string_view name, std::string_view value) {
  text.append(name).append(": ").append(value).push_back('\n');
}

void add_file(std::string& text, std::string_view name, const PlannedFile& file) {
  add_item(
      text, name,
      std::string(use_name(file.use)) + " " + printable(absolute_path(file.host_path).string()));
}

}  // namespace

JobPlan plan_job(const ControlValues& control, const DriveMap& drives, const JobMode& mode,
                 const std::optional<std::string>& sorted_file) {
  JobPlan plan;
  plan.mode = mode;
  plan.control = control;
  plan.control_file = {FileUse::read, control.control_file_path};

  // The steps of the work set-up, numbered as there.
  std::uint32_t step = 1;
  try {
    const HostPath input_path = find_existing_file(control.input_file_name, drives);
    std::optional<FileIdentity> input_identity;
    {
      const HostFile input = HostFile::open_for_reading(input_path, "input record file");
      input_identity = input.identity();
      plan.input_size = input.size_at_open();
    }
    plan.input_file = {FileUse::read, input_path};

    step = 2;
    plan.entry_length =
        EntryBuilder(control.key_table, control.record_length, mode.suffix).entry_length();

    step = 3;
    plan.record_count_estimate =
        estimate_record_count(plan.input_size, control.record_length, mode);
    plan.records_in_file = records_in_file(plan.input_size, control.record_length);
    plan.index_digits = index_line_digits(plan.input_size, control.record_length, mode);

    step = 4;
    const std::array<FileInUse, 2> in_use = {FileInUse{control.control_file, "the control file"},
                                             FileInUse{*input_identity, "the input record file"}};
    if (sorted_file) {
      // Checked as the run checks it, before the index.
      plan.sorted_file = planned_output(
          sorted_file_path(*sorted_file, control, drives,
                           path_for_new_file(control.output_file_name, drives), in_use),
          LinkRule::followed);
    }
    const HostPath index_path =
        output_path(control.output_file_name, drives, in_use, "index file", LinkRule::followed);
    plan.index_file = planned_output(index_path, LinkRule::followed);

    step = 5;
    const std::optional<FileIdentity> index_identity =
        identity_of(index_path, index_path.system_calls());
    const HostPath work_path =
        index_identity
            ? output_path(merge_file_name(control), drives,
                          std::array<FileInUse, 3>{in_use[0], in_use[1],
                                                   FileInUse{*index_identity, "the index file"}},
                          "work file", LinkRule::replaced)
            : output_path(merge_file_name(control), drives, in_use, "work file",
                          LinkRule::replaced);
    if (!index_identity) check_work_file_against_new_index(index_path, work_path);
    check_work_file_is_no_directory(work_path);
    plan.work_file = planned_output(work_path, LinkRule::replaced);

    step = last_setup_step;
    plan.capacity = compute_capacity(mode, control.key_table.total_key_length, plan.entry_length);

    plan.entries_at_most = std::min<std::uint64_t>(plan.records_in_file, mode.last_record_number);
    plan.index = plan_index_of(plan);
    return plan;
  } catch (...) {
    rethrow_at_item(step);
  }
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
