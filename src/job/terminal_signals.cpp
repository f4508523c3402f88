#include "job/terminal_signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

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
constexpr std::array<int, 4> handled_signals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr std::size_t interrupt_signal_count = 3;

constexpr char restore_sequence[] = "\x1b[0m\x1b[?25h\r\n";

// Only async-signal-safe calls here.
void note_interrupt(int signal_number) {
  int none = 0;
  if (noted_signal.compare_exchange_strong(none, signal_number, std::memory_order_relaxed)) return;
  // Asked twice: the job is not getting to its next safe point.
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
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < interrupt_signal_count; ++i) {
    sigaddset(&action.sa_mask, handled_signals[i]);
  }
  for (std::size_t i = 0; i < interrupt_signal_count; ++i) {
    sigaction(handled_signals[i], &action, &previous_[i]);
  }

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous_[interrupt_signal_count]);
}

InterruptHandlers::~InterruptHandlers() {
  for (std::size_t i = 0; i < handled_signals.size(); ++i) {
    sigaction(handled_signals[i], &previous_[i], nullptr);
  }
}

int interrupt_signal() {
  return noted_signal.load(std::memory_order_relaxed);
}

}  // namespace vuvudava
