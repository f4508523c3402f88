// The plan of a job: its files, figures and merge, the value the set-up's
// walk resolves for a run and for --plan alike; plan_job, which finds it
// without writing anything, and the plan as plain text.

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/failure.h"
#include "control/control_file.h"
#include "job/job_mode.h"
#include "job/job_options.h"
#include "ordering/merge_plan.h"
#include "os/host_names.h"

namespace vuvudava {

// What a job will do to one of its files.
enum class FileUse : std::uint8_t { read, create, replace };

struct PlannedFile {
  // An output's is what --plan's looks find; a run finds out by making it.
  FileUse use = FileUse::read;
  // As the job finds it; the plan's text shows it absolute.
  std::filesystem::path host_path;
};

// A job as its set-up resolves it (set_up_job), before anything is written:
// the figures are those the run works with.
struct JobPlan {
  JobMode mode;
  ControlValues control;
  PlannedFile control_file;
  PlannedFile input_file;
  PlannedFile index_file;
  // When the job writes the records in index order too.
  std::optional<PlannedFile> sorted_file;
  PlannedFile work_file;
  std::uint64_t input_size = 0;
  // Records the input file holds, a partial last record included.
  std::uint64_t records_in_file = 0;
  std::int64_t record_count_estimate = 0;
  std::size_t entry_length = 0;
  std::int64_t capacity = 0;
  // Every record of the file sorted, up to the highest record number the scan
  // reaches; deleted records and an earlier end record give fewer.
  std::uint64_t entries_at_most = 0;
  std::size_t index_digits = 6;
  // The index path for entries_at_most entries; fewer entries give at most
  // as many runs.
  IndexPlan index;
};

// Walks the set-up's steps (set_up_job) by the rules of mode, and in each
// makes the checks the run makes, with its failures marked with its steps,
// but only reads: the input file is opened read-only for its size, the
// outputs are looked at for what the run's set-up of them would refuse before
// it makes anything and for whether each is there to be replaced, and nothing
// is created, truncated, locked or replaced.
JobPlan plan_job(const ControlValues& control, const DriveMap& drives, const JobMode& mode,
                 const std::optional<std::string>& sorted_file = std::nullopt);

// The plan as plain text, one item a line ("capacity: 999").
std::string plan_text(const JobPlan& plan);

// Reads the control file named by options and prints the job's plan on
// out_fd; returns exit_success. A failure shows the screen a run shows when
// it fails there (on out_fd) and the failure line (on error_fd), and returns
// exit_failure.
int run_plan(const JobOptions& options, int out_fd, int error_fd);

}  // namespace vuvudava
