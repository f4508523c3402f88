#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "job/job_options.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace vuvudava::testing {

// Whether a signal sent to a ChildJob reaches the job's handler.
// ThreadSanitizer takes every signal in a handler of its own and passes it on
// later; in a child forked from a test it at times never does, and the job
// waits at its pause until the time runs out. The tests that signal a
// ChildJob are run in the other builds.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool forked_jobs_see_signals = false;
#else
inline constexpr bool forked_jobs_see_signals = true;
#endif

// A job run through run_job in a child process, which stops at one chosen
// system call until it is let go on or a signal has been noted, so that the
// test can act while the job stands at a known step.
class ChildJob {
 public:
  // Starts the job of directory; pause_at names the call to stop at (its error
  // is ignored). The screen goes to screen_fd when it is given, else to a file.
  // The job meets other_faults too, as they are.
  ChildJob(const std::filesystem::path& directory, FaultySystemCalls::Fault pause_at,
           JobOptions options = {}, int screen_fd = -1,
           std::vector<FaultySystemCalls::Fault> other_faults = {});
  ~ChildJob();
  ChildJob(const ChildJob&) = delete;
  ChildJob& operator=(const ChildJob&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until the job stands at the call; false when it ended before or did
  // not get there within 30 seconds.
  bool wait_for_pause();
  // Lets the job go on.
  void resume();
  // Waits for the job's end and returns its exit status, or 128 + the signal
  // that killed it.
  int wait();
  // What the job wrote on the screen (when it went to a file) and as its
  // diagnostic, once it has ended.
  std::string screen() const;
  std::string standard_error() const;

 private:
  TempDir capture_;
  pid_t pid_ = -1;
  int paused_fd_ = -1;  // the child writes a byte here when it stands at the call
  int resume_fd_ = -1;  // the child goes on when this end is written or closed
  bool ended_ = false;
  int status_ = -1;
};

// How a job run in a child process ended.
struct ChildRun {
  int exit_status = -1;  // or 128 + the signal that killed it
  std::string standard_error;
};

// Runs the job of directory in a child process that meets faults (whose
// actions may raise signals there) and ends with the job's status; after_job
// runs in the child between the job's end and the child's. Like the program,
// when hold_signals is set, the child holds the interrupt signals back before
// the job as the program does.
ChildRun run_job_in_child(const std::filesystem::path& directory,
                          std::vector<FaultySystemCalls::Fault> faults, JobOptions options = {},
                          const std::function<void()>& after_job = {}, bool hold_signals = false);

}  // namespace vuvudava::testing
