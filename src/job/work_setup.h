// The work set-up between the control file and the first record: Work, the
// files and figures the job runs with, and prepare_work, which opens, checks
// and creates them in a fixed order of numbered steps.

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/worker_pool.h"
#include "control/control_file.h"
#include "files/record_stream.h"
#include "files/sequential_output.h"
#include "job/job_mode.h"
#include "keys/entry_builder.h"
#include "ordering/entry_ordering.h"
#include "os/file_lock.h"
#include "os/host_names.h"
#include "replace/staged_output.h"
#include "scan/record_scan.h"

namespace vuvudava {

// Everything the scan needs, prepared between the control file and the first
// record (prepare_work), and the files' end: commit() or abandon(), once.
struct Work {
  JobMode mode;
  RecordStream input;
  EntryBuilder builder;
  std::int64_t record_count_estimate = 0;
  // The records the input file holds at most, and the digits of an index line.
  std::uint64_t records_in_input = 0;
  std::size_t index_digits = 6;
  // Takes the place of the index file when the job has succeeded.
  StagedOutput index;
  // Held for the whole job, also while the merge file is closed and opened
  // again, so that no other job can write the same merge file; its descriptor
  // keeps the written file in being, so that the reopen can tell it by its
  // device and inode.
  FileLock merge_file_lock;
  SequentialOutput merge_file;
  std::int64_t capacity = 0;
  // Takes the place of the sorted file when the job has succeeded, when the
  // job writes one.
  std::optional<StagedOutput> sorted;
  // The threads of the mode's work; they end with the job's work.
  std::unique_ptr<WorkerPool> pool;

  SequentialOutput& index_file() { return index.output(); }
  ScanSettings scan_settings() const;
  OrderingSettings ordering_settings() const;

  // After the index (and the sorted file) is written: closes the input and
  // the merge file, the input checked unchanged first; only then, after the
  // last safe point, does the index file take the place of the earlier one
  // on the disk, and the sorted file with it: both or neither. Once they
  // have, the job has succeeded and no signal ends it otherwise. The first
  // failure is thrown.
  void commit();
  // After a failure or an interruption: gives up the index file (and the
  // sorted file), so that the earlier one stays as it was, then closes the
  // input and the merge file as usual; their failures are not reported again.
  void abandon();

 private:
  // The files that take their places at the end, the index file first.
  std::vector<StagedOutput*> outputs();
};

// What the command line adds to the files of a job.
struct WorkRequests {
  // The sorted file's name, for a job that also writes its records in index
  // order.
  std::optional<std::string> sorted_file;
  // How a lock another job holds is met. Never null.
  LockWait* wait = &no_lock_wait();
  // Where the set-up's notes on the files go (what a stopped job left and the
  // set-up finished): kept whatever the job's outcome. May be null.
  std::vector<std::string>* notes = nullptr;
};

// The name of the temporary merge file on the work drive, e.g. "B:$$$.TMP".
std::string merge_file_name(const ControlValues& control);

// The host path for the work file of that stored name, unless the name is
// one of the files in use or the index file, whose name leads to index_target
// (links followed). The work file takes the place of a link under its name, so
// the name's own entry counts, not what a link leads to; and while neither is
// there, a name that differs from the index's at most in case is the index
// file's too. Throws Failure file_already_open. Only looks.
HostPath work_file_path(std::string_view stored_name, const DriveMap& drives,
                        std::span<const FileInUse> in_use,
                        const std::filesystem::path& index_target);

// Opens the input record file (read-only; a missing file is "File not found"),
// lays the key field views, estimates the record count, sets up the index file
// (and the sorted file, when requests name one) and creates the temporary
// merge file (of mode 0600, in place of anything but a regular file of one
// link under its name, open_private_file), and computes the capacity from the
// mode's memory figure, in that order, each by the rules of mode; then starts
// the mode's threads. An output name that leads to a file already open is
// "File already open" (the sorted file is none of the control, input, index
// and work files), and so is an index, sorted or merge file that another job
// holds, once requests.wait gives up; all are found before anything is
// truncated, and a failure leaves no file behind but the merge file. A failure
// or an interruption is marked with the step it met: 1 the input file, 2 the
// key fields, 3 the estimate, 4 the index (and sorted) file, 5 the merge
// file, last_setup_step the capacity and the threads.
Work prepare_work(const ControlValues& control, const DriveMap& drives, const JobMode& mode,
                  const WorkRequests& requests = {});

// The set-up's last step, where the job stands until its scan begins.
inline constexpr std::uint32_t last_setup_step = 6;

// Where the sorted file of that name is written, once it is known to be none
// of the files in use, nor the file the index name (index_path) leads to, nor
// the work file; the index must be one that can be read back, not a device or
// FIFO that is written in place. Throws Failure file_already_open, or
// bad_file_number for such an index. Only looks: nothing is created.
HostPath sorted_file_path(std::string_view stored_name, const ControlValues& control,
                          const DriveMap& drives, const HostPath& index_path,
                          std::span<const FileInUse> in_use);

}  // namespace vuvudava
