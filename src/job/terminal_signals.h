#pragma once

#include <signal.h>

#include <array>

namespace vuvudava {

// While it lives, SIGINT, SIGTERM and SIGHUP do not end the program at once:
// the first one is noted, for the job to stop at its next safe point (see
// interrupt_signal()); a second one ends the program at once with status
// 128 + its number, after giving a terminal (when terminal) its default
// colours and visible cursor back. SIGPIPE is ignored, so that a screen output
// that went away does not end the job (its writes just fail). The earlier
// handling of these signals comes back when the object goes. One at a time.
class InterruptHandlers {
 public:
  explicit InterruptHandlers(bool terminal);
  ~InterruptHandlers();
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;

 private:
  std::array<struct sigaction, 4> previous_{};
};

// The signal noted since the handlers went in, or 0.
int interrupt_signal();

}  // namespace vuvudava
