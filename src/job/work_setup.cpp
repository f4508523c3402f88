#include "job/work_setup.h"

#include <initializer_list>
#include <optional>

#include "job/capacity.h"

namespace vuvudava {

std::string merge_file_name(const ControlValues& control) { return control.drive_string + "$$$.TMP"; }

namespace {

// Creates a sequential output file, unless its name leads to a file that is
// already open.
SequentialOutput create_output(std::string_view stored_name, const DriveMap& drives,
                               std::initializer_list<FileIdentity> open_files, std::string role) {
  const std::filesystem::path path = path_for_new_file(stored_name, drives);
  if (const std::optional<FileIdentity> existing = identity_of(path)) {
    for (const FileIdentity& open : open_files) {
      if (*existing == open) {
        throw Failure(FailureKind::file_already_open,
                      "creating " + role + " " + path.string() + ": it is the " +
                          "same file as one the job has open");
      }
    }
  }
  return SequentialOutput(HostFile::create_for_writing(path, std::move(role)));
}

}  // namespace

Work prepare_work(const ControlValues& control, const DriveMap& drives, std::int64_t free_bytes,
                  FailureLocation& location) {
  location = {JobPhase::work_setup, 1};
  HostFile input =
      HostFile::open_for_reading(find_existing_file(control.input_file_name, drives), "input record file");
  const FileIdentity input_identity = input.identity();
  const std::uint64_t input_size = input.size_at_open();
  RecordStream records(std::move(input), control.record_length);

  location.item = 2;
  EntryBuilder builder(control.key_table, control.record_length);

  location.item = 3;
  const std::int32_t estimate = estimate_record_count(input_size, control.record_length);

  location.item = 4;
  SequentialOutput index_file =
      create_output(control.output_file_name, drives, {input_identity}, "index file");
  const FileIdentity index_identity = index_file.host_file().identity();

  location.item = 5;
  SequentialOutput merge_file =
      create_output(merge_file_name(control), drives, {input_identity, index_identity}, "work file");

  location.item = 6;
  const std::int32_t capacity = compute_capacity(free_bytes, control.key_table.total_key_length);

  return Work{std::move(records), std::move(builder), estimate, std::move(index_file),
              std::move(merge_file), capacity};
}

}  // namespace vuvudava
