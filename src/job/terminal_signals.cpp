// The signal handler that notes a first signal and, at a second, removes the
// held lock files and gives a terminal its colours and cursor back before it
// ends the process; and the masks around the job.

#include "job/terminal_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "replace/held_lock_files.h"

namespace vuvudava {

namespace {

// The signal that asked the job to stop, 0 while there is none. Set by the
// handler, read at the job's safe points, also by a reader thread's calls: a
// lock-free atomic, which a handler may set.
std::atomic<int> noted_signal = 0;
static_assert(std::atomic<int>::is_always_lock_free);

// Whether a second signal restores the terminal; set before the handlers go in.
volatile std::sig_atomic_t restore_terminal = 0;

// The signals handled, SIGPIPE last.
constexpr std::array<int, 4> handled_signals = {interrupt_signals[0], interrupt_signals[1],
                                                interrupt_signals[2], SIGPIPE};
constexpr std::size_t interrupt_signal_count = interrupt_signals.size();

constexpr char restore_sequence[] = "\x1b[0m\x1b[?25h\r\n";

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : interrupt_signals) sigaddset(&set, signal_number);
  return set;
}

// Only async-signal-safe calls here.
void note_interrupt(int signal_number) {
  int none = 0;
  if (noted_signal.compare_exchange_strong(none, signal_number, std::memory_order_relaxed)) return;
  // Asked twice: the job is not getting to its next safe point (a read that
  // hangs, a long sort), so it ends here, and its own clean-up cannot run.
  // Only noting the signal would leave no way to stop such a job but a kill,
  // which leaves the lock files too; so the handler removes them itself, from
  // the paths entered in advance, with the two calls a handler may make. It
  // interrupts the job's thread, so that no lock file is being made or
  // removed meanwhile (see held_lock_files.h). What else the job leaves (a
  // staged file, the record of its swaps) is what a kill leaves, for the next
  // job to clear.
  remove_held_lock_files();
  if (restore_terminal != 0) {
    [[maybe_unused]] const ssize_t ignored =
        ::write(STDOUT_FILENO, restore_sequence, sizeof restore_sequence - 1);
  }
  ::_exit(128 + signal_number);
}

}  // namespace

InterruptHandlers::InterruptHandlers(bool terminal) {
  noted_signal.store(0, std::memory_order_relaxed);
  restore_terminal = terminal ? 1 : 0;

  struct sigaction action = {};
  action.sa_handler = note_interrupt;
  action.sa_flags = SA_RESTART;
  action.sa_mask = interrupt_set();
  for (std::size_t i = 0; i < interrupt_signal_count; ++i) {
    sigaction(handled_signals[i], &action, &previous_[i]);
  }

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous_[interrupt_signal_count]);

  // Held back until now by a program that ends with the job: one that came
  // meanwhile is noted at once.
  const sigset_t interrupts = interrupt_set();
  pthread_sigmask(SIG_UNBLOCK, &interrupts, &previous_mask_);
}

InterruptHandlers::~InterruptHandlers() {
  // The mask first: a signal held back by it never meets the earlier handling.
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  for (std::size_t i = 0; i < handled_signals.size(); ++i) {
    sigaction(handled_signals[i], &previous_[i], nullptr);
  }
}

int interrupt_signal() {
  return noted_signal.load(std::memory_order_relaxed);
}

void ignore_interrupts() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal_number : interrupt_signals) sigaction(signal_number, &ignore, nullptr);
}

void hold_interrupts_until_exit() {
  const sigset_t interrupts = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
}

}  // namespace vuvudava
