// Display: a Screen shown to the user, drawn on a terminal by cursor
// addressing as the job goes, or written once as text rows at the end to
// anything else.

#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace vuvudava {

// Shows a Screen to the user on an output file descriptor.
//
// On a terminal the screen is drawn with cursor addressing, light grey on
// black, with the cursor hidden while the job runs; refresh() redraws the rows
// that changed, at most once per interval, so that it can be called after
// every message. On anything else (a file, a pipe) nothing is written while
// the job runs and finish() writes the screen's text rows once.
//
// A terminal that takes nothing for the moment (a non-blocking one whose
// buffer is full) is waited for, at most stall_limit without progress. Other
// write errors are ignored: once a write fails the display draws no more and
// the job goes on, but finish() still tries to give the terminal its colours
// and cursor back.
class Display {
 public:
  using Clock = std::chrono::steady_clock;
  // About 30 drawings a second.
  static constexpr std::chrono::milliseconds default_interval{33};
  static constexpr std::chrono::milliseconds default_stall_limit{2000};

  // Shows screen on fd; whether fd is a terminal is asked of the system.
  Display(const Screen& screen, int fd);

  // Shows screen on fd, treating it as a terminal or not as terminal says,
  // drawing at most once per min_interval.
  Display(const Screen& screen, int fd, bool terminal,
          Clock::duration min_interval = default_interval,
          Clock::duration stall_limit = default_stall_limit);

  // Finishes the display if finish() was not called, so that a terminal gets
  // its colours and cursor back.
  ~Display();

  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  bool is_terminal() const { return terminal_; }

  // Draws the changes of the screen when there are any and the last drawing
  // is at least one interval ago. Does nothing when the output is no terminal.
  void refresh() {
    if (terminal_ && !finished_ && screen_.version() != drawn_version_) refresh_when_due();
  }

  // Shows the final state: on a terminal draws every row, resets the colours,
  // shows the cursor and leaves it at the screen's cursor; otherwise writes the
  // screen's text dump. Later calls do nothing.
  void finish();

 private:
  void refresh_when_due();
  // Appends the rows that differ from what the terminal shows (every row when
  // all_rows), then the cursor position, to out_.
  void draw_rows(bool all_rows);
  void send(std::string_view bytes);
  // Waits until fd takes bytes again; false when it did not before deadline.
  bool wait_for_room(Clock::time_point deadline) const;

  const Screen& screen_;
  int fd_;
  bool terminal_;
  Clock::duration min_interval_;
  Clock::duration stall_limit_;
  std::optional<Clock::time_point> last_draw_;
  std::uint64_t drawn_version_;
  // What the terminal shows, row after row.
  std::array<char, Screen::rows * Screen::columns> shown_;
  std::string out_;
  bool broken_ = false;
  bool finished_ = false;
};

}  // namespace vuvudava
