// The job's handling of SIGINT, SIGTERM and SIGHUP: the first noted for the
// next safe point, a second ending the program at once; SIGPIPE ignored, and
// the signals held back outside the job.

#pragma once

#include <signal.h>

#include <array>

namespace vuvudava {

// While it lives, SIGINT, SIGTERM and SIGHUP do not end the program at once:
// the first one is noted, for the job to stop at its next safe point (see
// interrupt_signal()); a second one ends the program at once with status
// 128 + its number, after removing the lock files the job holds and giving a
// terminal (when terminal) its default colours and visible cursor back.
// SIGPIPE is ignored, so that a screen output that went away does not end the
// job (its writes just fail). The three are let through to this thread while
// the object lives; the earlier handling and the thread's earlier mask come
// back when it goes, the mask first. One at a time.
class InterruptHandlers {
 public:
  explicit InterruptHandlers(bool terminal);
  ~InterruptHandlers();
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;

 private:
  std::array<struct sigaction, 4> previous_{};
  sigset_t previous_mask_{};
};

// The signal noted since the handlers went in, or 0.
int interrupt_signal();

// For the job once its files are in place: from here until the handlers go,
// SIGINT, SIGTERM and SIGHUP are ignored, a second one too, since no signal
// may change how the job ends any more.
void ignore_interrupts();

// For a program that ends when its job does, before any thread starts:
// SIGINT, SIGTERM and SIGHUP are held back (blocked) in this thread except
// while the job's handlers live. One that comes after the job, once its
// handlers have given the earlier handling back, dies with the process
// instead of ending it with 128 + its number.
void hold_interrupts_until_exit();

}  // namespace vuvudava
