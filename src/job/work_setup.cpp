// The set-up's six steps: the input held to its state at open, the entry
// builder, the estimate, the index and sorted file staged, the work file made
// the job's own, and the capacity; the checks of the output names; and the
// work files' commit or give-up in their order.

#include "job/work_setup.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "job/capacity.h"
#include "job/interruption.h"
#include "job/terminal_signals.h"
#include "os/link_target.h"
#include "os/os_error.h"
#include "replace/private_file.h"
#include "replace/staging_names.h"

namespace vuvudava {

std::string merge_file_name(const ControlValues& control) {
  return control.drive_string + "$$$.TMP";
}

namespace {

// The refusal of a sorted file whose index cannot be read back.
Failure index_not_read_back(const HostPath& sorted_path, const std::filesystem::path& index) {
  return Failure(FailureKind::bad_file_number,
                 file_context(FileAction::creating, "sorted file", sorted_path) +
                     ": the index file " + index.string() +
                     " is not a regular file, and the records' order is read back from it");
}

}  // namespace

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
  if (same_file_or_place(target, entry, path_for_new_file(merge_file_name(control), drives),
                         calls)) {
    refuse("the work file");
  }
  struct stat index_status {};
  if (calls.stat(index_target.c_str(), &index_status) == 0 && !S_ISREG(index_status.st_mode)) {
    throw index_not_read_back(path, index_target);
  }
  return path;
}

ScanSettings Work::scan_settings() const {
  return {input.record_length(), record_count_estimate, mode.last_record_number,
          mode.beyond_limit_hint, pool.get()};
}

OrderingSettings Work::ordering_settings() const {
  return {mode.ordering, builder.entry_length(), capacity, records_in_input, mode.memory,
          pool.get()};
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
  if (merge_file.is_open()) merge_file.close();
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
    if (merge_file.is_open()) merge_file.close();
  } catch (const Failure&) {
  }
}

Work prepare_work(const ControlValues& control, const DriveMap& drives, const JobMode& mode,
                  const WorkRequests& requests) {
  std::uint32_t step = 1;
  try {
    HostFile input = HostFile::open_for_reading(find_existing_file(control.input_file_name, drives),
                                                "input record file");
    // The job reads the file as it is now, and only that: a read that finds it
    // longer or shorter fails the job, as does a change seen once it is read.
    input.hold_to_state_at_open();
    const FileIdentity input_identity = input.identity();
    const std::uint64_t input_size = input.size_at_open();
    RecordStream records(std::move(input), control.record_length,
                         mode.input_block_bytes(control.record_length), mode.read_ahead_blocks);

    step = 2;
    EntryBuilder builder(control.key_table, control.record_length, mode.suffix);

    step = 3;
    const std::int64_t estimate = estimate_record_count(input_size, control.record_length, mode);
    const std::uint64_t records_in_input = records_in_file(input_size, control.record_length);
    const std::size_t index_digits = index_line_digits(input_size, control.record_length, mode);

    step = 4;
    const std::string index_role = "index file";
    const std::array<FileInUse, 2> in_use = {FileInUse{control.control_file, "the control file"},
                                             FileInUse{input_identity, "the input record file"}};
    // The index's own set-up follows its links and checks what they lead to.
    const HostPath index_path = path_for_new_file(control.output_file_name, drives);
    // The sorted file's name is checked before the index is set up, so that a
    // name that is refused changes nothing.
    std::optional<HostPath> sorted_path;
    if (requests.sorted_file) {
      sorted_path = sorted_file_path(*requests.sorted_file, control, drives, index_path, in_use);
    }
    StagedOutput index = StagedOutput::create(index_path, index_role, in_use, *requests.wait,
                                              OutputEnding::end_mark, requests.notes);
    std::optional<StagedOutput> sorted;
    if (sorted_path) {
      // What the index's set-up found or made is in use too.
      std::vector<FileInUse> others(in_use.begin(), in_use.end());
      for (const FileInUse& file :
           index.files_in_use("the index file", "the index file's lock file")) {
        others.push_back(file);
      }
      sorted.emplace(StagedOutput::create(*sorted_path, "sorted file", others, *requests.wait,
                                          OutputEnding::none, requests.notes));
      if (!index.staged_file()) {
        throw index_not_read_back(*sorted_path, index.target_path());
      }
    }

    step = 5;
    // The work drive may be a directory others write to, and the file holds
    // every record's keys: it is the job's own new or reused file, never one a
    // link leads to, locked before it is truncated.
    const std::string merge_role = "work file";
    const HostPath merge_path =
        work_file_path(merge_file_name(control), drives, in_use, index.target_path());
    PrivateFile merge = open_private_file(merge_path, merge_role, *requests.wait);
    SequentialOutput merge_file(std::move(merge.file));

    step = last_setup_step;
    const std::int64_t capacity =
        compute_capacity(mode, control.key_table.total_key_length, builder.entry_length());

    return Work{mode,
                std::move(records),
                std::move(builder),
                estimate,
                records_in_input,
                index_digits,
                std::move(index),
                std::move(merge.lock),
                std::move(merge_file),
                capacity,
                std::move(sorted),
                std::make_unique<WorkerPool>(mode.work_threads)};
  } catch (...) {
    rethrow_at_item(step);
  }
}

}  // namespace vuvudava
