#include "job/terminal_signals.h"

#include <unistd.h>

#include <array>
#include <csignal>

namespace vuvudava {

namespace {

// Whether the handler restores the terminal; set before the handlers go in.
volatile std::sig_atomic_t restore_terminal = 0;

constexpr std::array<int, 3> interrupt_signals = {SIGINT, SIGTERM, SIGHUP};

constexpr char restore_sequence[] = "\x1b[0m\x1b[?25h\r\n";

// Only async-signal-safe calls here.
void end_on_interrupt(int signal_number) {
  if (restore_terminal != 0) {
    [[maybe_unused]] const ssize_t ignored =
        ::write(STDOUT_FILENO, restore_sequence, sizeof restore_sequence - 1);
  }
  ::_exit(128 + signal_number);
}

}  // namespace

void install_interrupt_handlers(bool terminal) {
  restore_terminal = terminal ? 1 : 0;

  struct sigaction action = {};
  action.sa_handler = end_on_interrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : interrupt_signals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : interrupt_signals) sigaction(signal_number, &action, nullptr);

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace vuvudava
