#include "job/driver.h"

#include <unistd.h>

#include <new>
#include <optional>
#include <string>

#include "fileio/failure.h"
#include "job/control_file.h"
#include "job/job_screen.h"
#include "job/terminal_signals.h"
#include "job/work_setup.h"
#include "keys/file_record_source.h"
#include "ordering/merge_setup.h"
#include "ordering/sorter.h"
#include "output/index_writer.h"

namespace vuvudava {

namespace {

// Scan, then the index from memory or by merge.
void sort_and_index(const ControlValues& control, Work& work, JobScreen& screen,
                    FailureLocation& location) {
  Sorter sorter(work.builder.entry_length(), work.capacity, work.merge_file, screen);
  FileRecordSource records(work.input);
  location = {JobPhase::scan, 0};
  scan_records(records, work.builder, {control.record_length, work.record_count_estimate}, sorter,
               screen, location);

  IndexWriter index(work.index_file);
  if (sorter.spilled()) {
    finish_by_merge(sorter, index, location);
    return;
  }
  location = {JobPhase::index_writing, 0};
  const EntryTable& table = sorter.table();
  screen.show(MessageKind::count_message, table.entry_count());
  write_index_from_memory(index, table.storage(), table.entry_length(), table.order_positions(),
                          location);
}

// Closes the work files that are still open; the first failure is thrown.
void close_work_files(Work& work) {
  work.input.close();
  if (work.index_file.is_open()) work.index_file.close();
  if (work.merge_file.is_open()) work.merge_file.close();
}

// After a failure the files are still closed in order; further failures are
// not reported again.
void close_work_files_quietly(Work& work) {
  try {
    work.input.close();
  } catch (const Failure&) {
  }
  try {
    if (work.index_file.is_open()) work.index_file.close();
  } catch (const Failure&) {
  }
  try {
    if (work.merge_file.is_open()) work.merge_file.close();
  } catch (const Failure&) {
  }
}

std::string describe(const FailureLocation& location) {
  const std::string item = std::to_string(location.item);
  switch (location.phase) {
    case JobPhase::start: return "starting the job";
    case JobPhase::control_file: return std::string("reading control file ") + control_file_name + ", item " + item;
    case JobPhase::work_setup: return "preparing the work files, step " + item;
    case JobPhase::scan: return "sorting record " + item;
    case JobPhase::merge: return "merging, slot " + item;
    case JobPhase::index_writing: return "writing index line " + item;
  }
  return {};
}

// The one line on standard error that a person can act on.
void write_diagnostic(int error_fd, const Failure& failure, const FailureLocation& location) {
  std::string line = "vuvudava: ";
  line += failure.message();
  line += ": ";
  line += failure.context().empty() ? describe(location) : failure.context();
  if (failure.os_error() != 0) {
    const std::string& full = failure.diagnostic();
    line += full.substr(full.rfind(": "));
  }
  line += '\n';
  // Nothing more can be done when standard error is gone.
  [[maybe_unused]] const ssize_t ignored = ::write(error_fd, line.data(), line.size());
}

void report(JobScreen& screen, const Failure& failure, const FailureLocation& location) {
  if (is_control_check(failure.kind())) {
    screen.show(MessageKind::control_file_message, 0, failure.message());
  } else {
    screen.show(MessageKind::failure_report, 0,
                std::string(failure.message()) + location_suffix(location));
  }
}

}  // namespace

int run_job(const JobOptions& options, int screen_fd, int error_fd) {
  Screen screen;
  Display display(screen, screen_fd);
  JobScreen job_screen(screen, display);
  FailureLocation location;
  std::optional<Work> work;
  std::optional<Failure> failed;

  install_interrupt_handlers(display.is_terminal());

  try {
    try {
      job_screen.show(MessageKind::banner);
      const ControlValues control = read_control_file(options.drives, location);
      work.emplace(prepare_work(control, options.drives, options.free_memory, location));
      sort_and_index(control, *work, job_screen, location);
      end_of_program(screen);
      close_work_files(*work);
    } catch (const std::bad_alloc&) {
      // Sort entries have their own message; any other memory is for buffers.
      throw Failure(FailureKind::out_of_memory);
    }
  } catch (const Failure& failure) {
    report(job_screen, failure, location);
    end_of_program(screen);
    if (work) close_work_files_quietly(*work);
    failed = failure;
  }
  display.finish();
  // After the final screen, so that a terminal shows it below the screen.
  if (failed) write_diagnostic(error_fd, *failed, location);
  return failed ? exit_failure : exit_success;
}

}  // namespace vuvudava
