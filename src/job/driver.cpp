// The phases of a job, from the control file to the work files committed or
// given up, the failure report on the screen, and the wording of the failure
// line, the interruption and the notes on standard error.

#include "job/driver.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/plain_output.h"
#include "control/control_file.h"
#include "control/notes.h"
#include "job/capacity.h"
#include "job/failure_notes.h"
#include "job/interruption.h"
#include "job/job_mode.h"
#include "job/job_phase.h"
#include "job/job_summary.h"
#include "job/lock_waiting.h"
#include "job/terminal_signals.h"
#include "job/work_setup.h"
#include "ordering/entry_ordering.h"
#include "os/absolute_path.h"
#include "os/file_lock.h"
#include "output/index_reader.h"
#include "output/index_writer.h"
#include "output/sorted_records.h"
#include "scan/file_record_source.h"
#include "screen/job_screen.h"

namespace vuvudava {

namespace {

// After the scan: whether the end record lies wholly past the end of the
// file, and a note when records after it hold data. Only the bytes after the
// end record are looked at, and only until one is not zero; a look that the
// host refuses changes nothing of the job, but a file that is no longer as
// long as at set-up (a failure of no host error) has changed under the job.
void look_past_end_record(const ControlValues& control, Work& work, JobSummary& summary,
                          std::vector<std::string>& notes) {
  const auto record_length = static_cast<std::uint64_t>(control.record_length);
  const std::uint64_t file_length = work.input.file_length();
  const std::uint64_t end_record_start =
      static_cast<std::uint64_t>(summary.scan.end_record - 1) * record_length;
  summary.ended_at_file_end = end_record_start >= file_length;
  const std::uint64_t after_end_record = end_record_start + record_length;
  if (after_end_record >= file_length) return;
  const std::uint64_t bytes_after = file_length - after_end_record;
  try {
    if (!work.input.next_bytes_hold_nonzero(bytes_after)) return;
  } catch (const Failure& failure) {
    if (failure.os_error() == 0) throw;
    return;
  }
  notes.push_back(unsorted_records_note(work.input.host_path(), summary.scan.end_record,
                                        records_in_file(bytes_after, control.record_length)));
}

// What the scan joins: the input's records, with the sort's safe points, and
// the ordering its entries go to, whose tables are had at the set-up's last
// step.
struct ScanParts {
  ScanParts(Work& work, JobScreen& screen)
      : records(work.input),
        steps(records, screen),
        ordering(make_entry_ordering(work.ordering_settings(), work.work_file, steps)) {}

  FileRecordSource records;
  InterruptibleSort steps;
  std::unique_ptr<EntryOrdering> ordering;
};

// The scan; what follows it here stands at its end record.
void scan_input(const ControlValues& control, Work& work, ScanParts& parts, JobScreen& screen,
                JobSummary& summary, std::vector<std::string>& notes) {
  summary.scan =
      scan_records(parts.steps, work.builder, work.scan_settings(), *parts.ordering, screen);
  for (const InvalidFieldCount& invalid : summary.scan.invalid_fields) {
    notes.push_back(invalid_decimal_fields_note(work.input.host_path(), control.key_table,
                                                invalid.key_index, invalid.records,
                                                invalid.first_record));
  }
  try {
    look_past_end_record(control, work, summary, notes);
    // The entries are of the file as it was at set-up, or the job ends here.
    work.input.host_file().check_unchanged();
  } catch (...) {
    rethrow_at_item(static_cast<std::uint32_t>(summary.scan.end_record));
  }
}

// The phase of the index: a merge when a run was spilled, otherwise the
// writing from memory.
JobPhase index_phase(const EntryOrdering& ordering) {
  return ordering.tally().runs_written != 0 ? JobPhase::merge : JobPhase::index_writing;
}

// The index from memory or by merge.
void write_index(Work& work, EntryOrdering& ordering, JobSummary& summary) {
  IndexWriter index(work.index_file(), work.mode.suffix, work.index_digits);
  ordering.write_index(index);
  summary.ordering = ordering.tally();
}

// After the index: the records in its order, read back from the new index
// file, which is complete but not yet in its place.
void write_sorted_file(const ControlValues& control, Work& work) {
  work.index.output().finish();
  // The set-up made sure that the index can be read back.
  IndexReader index(*work.index.staged_file(), work.records_in_input);
  const SortedRecordsSettings settings{control.record_length, work.mode.record_window_memory,
                                       work.records_in_input, work.mode.sorted_file_threads};
  const std::uint64_t written =
      write_sorted_records(index, work.input.host_file(), settings, work.sorted->output());
  // The records written are those the index was made of only if the file
  // did not change while they were read; the look stands at the last line.
  try {
    work.input.host_file().check_unchanged();
  } catch (...) {
    rethrow_at_item(static_cast<std::uint32_t>(written));
  }
}

std::string describe(const JobLocation& location, std::string_view control_file,
                     bool writes_sorted_file = false) {
  const std::string item = std::to_string(location.item);
  switch (location.phase) {
    case JobPhase::start:
      return "starting the job";
    case JobPhase::control_file:
      return "reading control file " + std::string(control_file) + ", item " + item;
    case JobPhase::work_setup:
      return "preparing the work files, step " + item;
    case JobPhase::scan:
      return "sorting record " + item;
    case JobPhase::merge:
      return "merging, slot " + item;
    case JobPhase::index_writing:
      return "writing index line " + item;
    case JobPhase::replacing_index:
      return writes_sorted_file ? "replacing the index file and the sorted file"
                                : "replacing the index file";
    case JobPhase::sorted_writing:
      return "writing the sorted file, index line " + item;
  }
  return {};
}

// The one line on standard error that a person can act on.
void write_diagnostic(int error_fd, const Failure& failure, const JobLocation& location,
                      std::string_view control_file, bool writes_sorted_file = false) {
  std::string line = "vuvudava: ";
  line += failure.message();
  line += ": ";
  line += failure.context().empty() ? describe(location, control_file, writes_sorted_file)
                                    : failure.context();
  if (failure.os_error() != 0) {
    const std::string& full = failure.diagnostic();
    line += full.substr(full.rfind(": "));
  }
  write_error_line(error_fd, std::move(line));
}

void write_interruption(int error_fd, int signal_number, const JobLocation& location,
                        std::string_view control_file, bool writes_sorted_file) {
  const char* name = ::strsignal(signal_number);
  write_error_line(error_fd,
             "vuvudava: interrupted by signal " + std::to_string(signal_number) + " (" +
                 (name != nullptr ? name : "unknown") + ") while " +
                 describe(location, control_file, writes_sorted_file) +
                 (writes_sorted_file ? "; the index file and the sorted file were left as they were"
                                     : "; the index file was left as it was"));
}

void write_note(int error_fd, const std::string& note) {
  write_error_line(error_fd, "vuvudava: note: " + note);
}

void report(JobScreen& screen, const Failure& failure, const JobLocation& location) {
  if (is_control_check(failure.kind())) {
    screen.show(MessageKind::control_file_message, 0, failure.message());
  } else {
    screen.show(MessageKind::failure_report, 0,
                std::string(failure.message()) + location_suffix(location));
  }
}

}  // namespace

void write_closing_lines(int error_fd, const JobEnd& end, std::string_view control_file) {
  if (end.failed) {
    write_diagnostic(error_fd, *end.failed, end.location, control_file, end.writes_sorted_file);
    for (const std::string& note :
         failure_notes(*end.failed, end.location, end.control_items, control_file, end.drives)) {
      write_note(error_fd, note);
    }
    const JobPhase phase = end.location.phase;
    if (phase == JobPhase::control_file || phase == JobPhase::work_setup) {
      for (const std::string& note : control_text_notes(end.control_items, control_file)) {
        write_note(error_fd, note);
      }
    }
    if (phase == JobPhase::control_file && is_control_check(end.failed->kind())) {
      for (const std::string& note :
           failed_check_notes(end.control_items, end.failed->kind(), control_file)) {
        write_note(error_fd, note);
      }
    }
  }
  if (end.interrupted != 0) {
    write_interruption(error_fd, end.interrupted, end.location, control_file,
                       end.writes_sorted_file);
  }
  for (const std::string& note : integer_item_notes(end.control_items, control_file)) {
    write_note(error_fd, note);
  }
  for (const std::string& note : end.notes) write_note(error_fd, note);
}

ControlValues read_job_control(const DriveMap& drives, std::string_view name,
                               std::vector<ControlItem>& items, std::vector<std::string>& notes) {
  ControlValues control = read_control_file(drives, name, &items);
  try {
    const std::vector<std::string> key_table_notes = key_notes(control.key_table, items, name);
    notes.insert(notes.end(), key_table_notes.begin(), key_table_notes.end());
  } catch (...) {
    rethrow_at_item(static_cast<std::uint32_t>(items.size()));
  }
  return control;
}

void write_failure_line(int error_fd, const Failure& failure, const JobLocation& location,
                        std::string_view control_file) {
  write_diagnostic(error_fd, failure, location, control_file);
}

void write_note_line(int error_fd, const std::string& note) {
  write_note(error_fd, note);
}

int report_failed_start(const JobOptions& options, const JobEnd& end, int screen_fd, int error_fd) {
  Screen screen;
  Display display(screen, screen_fd);
  JobScreen job_screen(screen, display);
  job_screen.show(MessageKind::banner);
  report(job_screen, *end.failed, end.location);
  end_of_program(screen);
  display.finish();
  write_closing_lines(error_fd, end, options.control_file);
  return exit_failure;
}

int run_job(const JobOptions& options, int screen_fd, int error_fd) {
  const auto started = std::chrono::steady_clock::now();
  // In before the display takes the terminal over, so that no signal can end
  // the program while the terminal has no cursor.
  const InterruptHandlers interrupt_handlers(::isatty(screen_fd) == 1);
  Screen screen;
  Display display(screen, screen_fd);
  JobScreen job_screen(screen, display);
  InterruptibleSystemCalls calls(*options.system_calls);
  DriveMap drives = options.drives;
  drives.use_system_calls(calls);
  const JobMode mode = choose_job_mode(options);
  WaitingForLocks waiting(options.wait_limit, error_fd);
  LockWait& lock_wait = options.wait_for_locks ? static_cast<LockWait&>(waiting) : no_lock_wait();
  JobLocation location;
  std::optional<Work> work;
  std::optional<Failure> failed;
  int interrupted = 0;
  std::vector<ControlItem> control_items;
  // Notes on the job's files that hold whatever the job's outcome.
  std::vector<std::string> notes;
  JobSummary summary;

  try {
    try {
      job_screen.show(MessageKind::banner);
      location = {JobPhase::control_file, 0};
      const ControlValues control =
          read_job_control(drives, options.control_file, control_items, notes);
      // Until the set-up the job stands at the last item read.
      location.item = static_cast<std::uint32_t>(control_items.size());
      const WorkRequests requests{options.sorted_file, &lock_wait, &notes};
      location = {JobPhase::work_setup, 1};
      work.emplace(prepare_work(control, drives, mode, requests));
      // Until the scan the job stands at the set-up's last step.
      location.item = last_setup_step;
      if (auto note = input_size_note(work->input.host_path(), work->input.file_length(),
                                      control.record_length)) {
        notes.push_back(std::move(*note));
      }
      summary.index_file = shown_path(work->index.target_path());
      if (work->sorted) summary.sorted_file = shown_path(work->sorted->target_path());
      {
        // The ordering's memory is given back once the index is written.
        ScanParts parts(*work, job_screen);
        location = {JobPhase::scan, 0};
        scan_input(control, *work, parts, job_screen, summary, notes);
        location = {index_phase(*parts.ordering), 0};
        write_index(*work, *parts.ordering, summary);
      }
      if (work->sorted) {
        location = {JobPhase::sorted_writing, 0};
        write_sorted_file(control, *work);
      }
      job_screen.end_of_program();
      location = {JobPhase::replacing_index, 0};
      work->commit();
    } catch (const std::bad_alloc&) {
      // Sort entries have their own message; any other memory is for buffers.
      throw Failure(FailureKind::out_of_memory);
    }
  } catch (const Failure& failure) {
    calls.disarm();
    location = location_of(failure, location);
    report(job_screen, failure, location);
    job_screen.end_of_program();
    if (work) work->abandon();
    failed = failure;
  } catch (const Interruption& interruption) {
    calls.disarm();
    location = location_of(interruption, location);
    job_screen.end_of_program();
    if (work) work->abandon();
    interrupted = interruption.signal_number();
  }
  work.reset();
  display.finish();
  // After the final screen, so that a terminal shows it below the screen.
  write_closing_lines(error_fd,
                      {failed, interrupted, location, control_items, notes,
                       options.sorted_file.has_value(), &drives},
                      options.control_file);
  if (interrupted != 0) return 128 + interrupted;
  if (failed) return exit_failure;
  if (options.verbose) {
    summary.elapsed_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    write_error_line(error_fd, "vuvudava: " + summary_line(summary));
  }
  return exit_success;
}

}  // namespace vuvudava
