#include "job/work_setup.h"

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "fileio/private_file.h"
#include "job/capacity.h"

namespace vuvudava {

std::string merge_file_name(const ControlValues& control) {
  return control.drive_string + "$$$.TMP";
}

HostPath output_path(std::string_view stored_name, const DriveMap& drives,
                     std::initializer_list<FileIdentity> open_files, const std::string& role,
                     LinkRule links) {
  HostPath path = path_for_new_file(stored_name, drives);
  const std::optional<FileIdentity> existing = links == LinkRule::followed
                                                   ? identity_of(path, path.system_calls())
                                                   : entry_identity_of(path, path.system_calls());
  if (existing) {
    for (const FileIdentity& open : open_files) {
      if (*existing == open) {
        throw Failure(FailureKind::file_already_open, "creating " + role + " " + path.string() +
                                                          ": it is the " +
                                                          "same file as one the job has open");
      }
    }
  }
  return path;
}

ScanSettings Work::scan_settings() const {
  return {input.record_length(), record_count_estimate, mode.last_record_number,
          mode.beyond_limit_hint};
}

OrderingSettings Work::ordering_settings() const {
  return {mode.ordering, builder.entry_length(), capacity, records_in_input, mode.memory};
}

Work prepare_work(const ControlValues& control, const DriveMap& drives, const JobMode& mode,
                  FailureLocation& location) {
  location = {JobPhase::work_setup, 1};
  HostFile input = HostFile::open_for_reading(find_existing_file(control.input_file_name, drives),
                                              "input record file");
  const FileIdentity input_identity = input.identity();
  const std::uint64_t input_size = input.size_at_open();
  RecordStream records(std::move(input), control.record_length);

  location.item = 2;
  EntryBuilder builder(control.key_table, control.record_length, mode.suffix);

  location.item = 3;
  const std::int64_t estimate = estimate_record_count(input_size, control.record_length, mode);
  const std::uint64_t records_in_input = records_in_file(input_size, control.record_length);
  const std::size_t index_digits = index_line_digits(input_size, control.record_length, mode);

  location.item = 4;
  const std::string index_role = "index file";
  StagedOutput index =
      StagedOutput::create(output_path(control.output_file_name, drives, {input_identity},
                                       index_role, LinkRule::followed),
                           index_role);

  location.item = 5;
  // The work drive may be a directory others write to, and the file holds
  // every record's keys: it is the job's own new or reused file, never one a
  // link leads to, locked before it is truncated.
  const std::string merge_role = "work file";
  const HostPath merge_path =
      output_path(merge_file_name(control), drives, {input_identity, index.target_identity()},
                  merge_role, LinkRule::replaced);
  PrivateFile merge = open_private_file(merge_path, merge_role);
  SequentialOutput merge_file(std::move(merge.file));

  location.item = 6;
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
              capacity};
}

}  // namespace vuvudava
