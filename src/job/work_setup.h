#pragma once

#include <cstdint>
#include <filesystem>

#include "fileio/failure.h"
#include "fileio/host_names.h"
#include "fileio/record_stream.h"
#include "fileio/sequential_output.h"
#include "job/control_file.h"
#include "keys/entry_builder.h"

namespace vuvudava {

// Everything the scan needs, prepared between the control file and the first
// record.
struct Work {
  RecordStream input;
  EntryBuilder builder;
  std::int32_t record_count_estimate = 0;
  SequentialOutput index_file;
  SequentialOutput merge_file;
  std::int32_t capacity = 0;
};

// The name of the temporary merge file on the work drive, e.g. "B:$$$.TMP".
std::string merge_file_name(const ControlValues& control);

// Opens the input record file (read-only; a missing file is "File not found"),
// lays the key field views, estimates the record count, creates the index file
// and the temporary merge file, and computes the capacity from free_bytes, in
// that order. An output name that leads to a file already open is
// "File already open", found before anything is truncated.
Work prepare_work(const ControlValues& control, const DriveMap& drives, std::int64_t free_bytes,
                  FailureLocation& location);

}  // namespace vuvudava
