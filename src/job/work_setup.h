// Work, the files and figures a job runs with: made by prepare_work, the
// set-up's walk (set_up_job) with the actions that open and create the files,
// and ended by Work::commit or Work::abandon, each in its one fixed order.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/worker_pool.h"
#include "control/control_file.h"
#include "files/record_stream.h"
#include "files/sequential_output.h"
#include "job/job_mode.h"
#include "job/set_up.h"
#include "keys/entry_builder.h"
#include "ordering/entry_ordering.h"
#include "os/file_lock.h"
#include "os/host_names.h"
#include "replace/background_release.h"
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
  // Held for the whole job, also while the work file is closed and opened
  // again, so that no other job can write the same work file; its descriptor
  // keeps the written file in being, so that the reopen can tell it by its
  // device and inode.
  FileLock work_file_lock;
  SequentialOutput work_file;
  std::int64_t capacity = 0;
  // Takes the place of the sorted file when the job has succeeded, when the
  // job writes one.
  std::optional<StagedOutput> sorted;
  // The threads of the mode's work; they end with the job's work.
  std::unique_ptr<WorkerPool> pool;
  // The earlier files that the job's new ones took the names of, closed on
  // threads of their own while the job goes on, and the earlier index and
  // sorted file, whose cached pages are dropped there before they go.
  BackgroundRelease released;

  SequentialOutput& index_file() { return index.output(); }
  ScanSettings scan_settings() const;
  OrderingSettings ordering_settings() const;

  // After the index (and the sorted file) is written: closes the input and
  // the work file, the input checked unchanged first; only then, after the
  // last safe point, does the index file take the place of the earlier one
  // on the disk, and the sorted file with it: both or neither. Once they
  // have, the job has succeeded and no signal ends it otherwise. The first
  // failure is thrown.
  void commit();
  // After a failure or an interruption: gives up the index file (and the
  // sorted file), so that the earlier one stays as it was, then closes the
  // input and the work file as usual; their failures are not reported again.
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

// Walks the set-up's steps (set_up_job) and carries each out: holds the input
// record file to its state at open, keeps the key field views, sets up the
// index file (and the sorted file, when requests name one) as StagedOutputs
// and creates the work file (of mode 0600, in place of anything but
// a regular file of one link under its name, open_private_file), and starts
// the mode's threads. An output name that leads to a file already open is
// "File already open", and so is an index, sorted or work file that another
// job holds, once requests.wait gives up; all are found before anything is
// truncated, and a failure leaves no file behind but the work file. A failure
// or an interruption is marked with the step it met (SetUpStep).
Work prepare_work(const ControlValues& control, const DriveMap& drives, const JobMode& mode,
                  const WorkRequests& requests = {});

}  // namespace vuvudava
