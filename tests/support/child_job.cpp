#include "support/child_job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "job/driver.h"
#include "job/terminal_signals.h"
#include "replace/held_lock_files.h"

namespace vuvudava::testing {
namespace {

constexpr int wait_limit_ms = 30000;

std::string text_of(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return {};
  const Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// Whether an interrupt signal waits, held back, for the job to take it.
bool interrupt_waits() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (const int signal_number : interrupt_signals) {
    if (sigismember(&pending, signal_number) == 1) return true;
  }
  return false;
}

// How long a pending signal waits before it counts as held back by the job: a
// pause on a thread of the job's own, which holds every signal back, sees the
// signal pending until the job's thread has taken it, and on a busy machine
// that thread may not run for a while.
constexpr auto held_back_after = std::chrono::milliseconds(250);

// In the child: tells the parent, then waits until it lets the job go on or a
// signal is noted (or waits while the job holds signals back), for the job to
// stop at its next safe point.
void pause_here(int paused_fd, int resume_fd) {
  [[maybe_unused]] const ssize_t told = ::write(paused_fd, "p", 1);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_limit_ms);
  // Since when a signal has been pending, while one is.
  bool pending = false;
  Clock::time_point pending_since{};
  while (interrupt_signal() == 0 && Clock::now() < deadline) {
    if (!interrupt_waits()) {
      pending = false;
    } else if (!pending) {
      pending = true;
      pending_since = Clock::now();
    } else if (Clock::now() - pending_since >= held_back_after) {
      return;
    }
    pollfd resume{resume_fd, POLLIN, 0};
    if (::poll(&resume, 1, 10) > 0) return;
  }
}

}  // namespace

ChildJob::ChildJob(const std::filesystem::path& directory, FaultySystemCalls::Fault pause_at,
                   JobOptions options, int screen_fd,
                   std::vector<FaultySystemCalls::Fault> other_faults) {
  int paused[2];
  int resume[2];
  if (::pipe2(paused, O_CLOEXEC) != 0 || ::pipe2(resume, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::filesystem::path screen_path = capture_ / "screen";
  const std::filesystem::path error_path = capture_ / "error";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(paused[0]);
    ::close(resume[1]);
    const int screen = screen_fd >= 0 ? screen_fd
                                      : ::open(screen_path.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int error = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int paused_fd = paused[1];
    const int resume_fd = resume[0];
    pause_at.error = 0;
    pause_at.action = [paused_fd, resume_fd] { pause_here(paused_fd, resume_fd); };
    FaultySystemCalls calls;
    calls.add(std::move(pause_at));
    for (FaultySystemCalls::Fault& fault : other_faults) calls.add(std::move(fault));
    options.system_calls = &calls;
    options.drives.set_job_directory(directory);
    ::_exit(run_job(options, screen, error));
  }
  ::close(paused[1]);
  ::close(resume[0]);
  paused_fd_ = paused[0];
  resume_fd_ = resume[1];
}

ChildJob::~ChildJob() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  ::close(paused_fd_);
  if (resume_fd_ >= 0) ::close(resume_fd_);
}

bool ChildJob::wait_for_pause() {
  pollfd paused{paused_fd_, POLLIN, 0};
  if (::poll(&paused, 1, wait_limit_ms) <= 0) return false;
  char byte = 0;
  return ::read(paused_fd_, &byte, 1) == 1;
}

void ChildJob::resume() {
  if (resume_fd_ >= 0) ::close(resume_fd_);
  resume_fd_ = -1;
}

int ChildJob::wait() {
  if (ended_) return status_;
  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  ended_ = true;
  if (waited != pid_) return status_ = -1;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

std::string ChildJob::screen() const {
  return text_of(capture_ / "screen");
}

std::string ChildJob::standard_error() const {
  return text_of(capture_ / "error");
}

ChildRun run_job_in_child(const std::filesystem::path& directory,
                          std::vector<FaultySystemCalls::Fault> faults, JobOptions options,
                          const std::function<void()>& after_job, bool hold_signals) {
  const TempDir capture;
  const std::filesystem::path screen_path = capture / "screen";
  const std::filesystem::path error_path = capture / "error";
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (hold_signals) hold_interrupts_until_exit();
    const int screen = ::open(screen_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int error = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FaultySystemCalls calls;
    for (FaultySystemCalls::Fault& fault : faults) calls.add(std::move(fault));
    options.system_calls = &calls;
    options.drives.set_job_directory(directory);
    const int status = run_job(options, screen, error);
    if (after_job) after_job();
    ::_exit(status);
  }
  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  ChildRun run;
  if (waited == pid) {
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.standard_error = text_of(error_path);
  return run;
}

}  // namespace vuvudava::testing
