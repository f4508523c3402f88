#include "job/work_setup.h"

#include <array>
#include <span>

#include "fileio/os_error.h"
#include "job/capacity.h"

namespace vuvudava {

std::string merge_file_name(const ControlValues& control) {
  return control.drive_string + "$$$.TMP";
}

namespace {

// The host path for an output file, unless its name leads to a file in use.
HostPath output_path(std::string_view stored_name, const DriveMap& drives,
                     std::span<const FileInUse> in_use, const std::string& role) {
  HostPath path = path_for_new_file(stored_name, drives);
  refuse_if_in_use(identity_of(path, path.system_calls()), in_use, role, path);
  return path;
}

}  // namespace

Work prepare_work(const ControlValues& control, const DriveMap& drives, std::int64_t free_bytes,
                  FailureLocation& location) {
  location = {JobPhase::work_setup, 1};
  HostFile input = HostFile::open_for_reading(find_existing_file(control.input_file_name, drives),
                                              "input record file");
  const FileIdentity input_identity = input.identity();
  const std::uint64_t input_size = input.size_at_open();
  RecordStream records(std::move(input), control.record_length);

  location.item = 2;
  EntryBuilder builder(control.key_table, control.record_length);

  location.item = 3;
  const std::int32_t estimate = estimate_record_count(input_size, control.record_length);

  location.item = 4;
  const std::string index_role = "index file";
  const std::array<FileInUse, 2> in_use = {FileInUse{control.control_file, "the control file"},
                                           FileInUse{input_identity, "the input record file"}};
  StagedOutput index =
      StagedOutput::create(path_for_new_file(control.output_file_name, drives), index_role, in_use);

  location.item = 5;
  // Locked before it is truncated, so that a job that finds another one at
  // work destroys nothing.
  const std::string merge_role = "work file";
  const HostPath merge_path = output_path(merge_file_name(control), drives, in_use, merge_role);
  if (index.leads_to_target(merge_path)) {
    throw Failure(
        FailureKind::file_already_open,
        file_context(FileAction::creating, merge_role, merge_path) + ": it is the index file");
  }
  HostFile merge_host_file =
      HostFile::open_for_writing(merge_path, merge_role, merge_path.system_calls());
  FileLock merge_file_lock = merge_host_file.lock();
  merge_host_file.truncate();
  SequentialOutput merge_file(std::move(merge_host_file));

  location.item = 6;
  const std::int32_t capacity = compute_capacity(free_bytes, control.key_table.total_key_length);

  return Work{std::move(records),         std::move(builder),    estimate, std::move(index),
              std::move(merge_file_lock), std::move(merge_file), capacity};
}

}  // namespace vuvudava
