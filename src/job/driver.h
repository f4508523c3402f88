// The driver: one sort job run in its phases' fixed order, from the banner to
// the index in its place, and the lines on standard error after the final
// screen (the failure line, the interruption and the notes).

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "control/control_file.h"
#include "job/job_options.h"
#include "job/job_phase.h"

namespace vuvudava {

// Exit statuses of a job.
inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// Runs one sort job in the phases' fixed order: banner, control file, work
// set-up, scan, then the index from memory or by merge. The screen goes to
// screen_fd, the failure diagnostic to error_fd. Returns exit_success, or
// exit_failure after a failed control-file check or a failure report.
int run_job(const JobOptions& options, int screen_fd, int error_fd);

// Reads the control file of that name (read_control_file), keeping its items
// in items, and adds the notes on its keys to notes. A failure is marked with
// the item being read, one after the items with the last item read.
ControlValues read_job_control(const DriveMap& drives, std::string_view name,
                               std::vector<ControlItem>& items, std::vector<std::string>& notes);

// The one line on standard error that a person can act on: "vuvudava: ", the
// message, what was being done (control_file names the control file) and the
// host's reason.
void write_failure_line(int error_fd, const Failure& failure, const JobLocation& location,
                        std::string_view control_file);

// How a job ended, for the lines on standard error after its final screen.
struct JobEnd {
  const std::optional<Failure>& failed;
  int interrupted = 0;  // the signal that stopped the job, or 0
  JobLocation location;
  // The control file's items as read, and the notes on the job's files.
  const std::vector<ControlItem>& control_items;
  const std::vector<std::string>& notes;
  // The job was to write a sorted file too.
  bool writes_sorted_file = false;
  // Where the job's names lead, for the notes on a missing file; none: no
  // such note.
  const DriveMap* drives = nullptr;
};

// The failure line and the notes that explain it, the interruption, then the
// notes on the job's files; control_file names the control file.
void write_closing_lines(int error_fd, const JobEnd& end, std::string_view control_file);

// One note line on standard error: "vuvudava: note: " and the note.
void write_note_line(int error_fd, const std::string& note);

// For a command that stops before a job's work begins (its plan): shows the
// screen that a run failing at that point (end.failed) ends with, the banner
// and the failure, and writes the lines a run writes after it. Returns
// exit_failure.
int report_failed_start(const JobOptions& options, const JobEnd& end, int screen_fd, int error_fd);

}  // namespace vuvudava
