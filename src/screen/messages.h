// The messages a job shows on its screen, each at its fixed place, and the
// screen part of the program's end.

#pragma once

#include <cstdint>
#include <string_view>

#include "screen/screen.h"

namespace vuvudava {

// The messages the job shows; each has a fixed place on the screen.
enum class MessageKind {
  banner,
  control_file_message,
  failure_report,
  scan_header,
  progress_count,
  spill_start,
  spill_end,
  merge_start,
  count_message,
};

// Writes one message at its place, followed by a line end. number is the
// value of progress_count (the record number) and count_message (the entry
// count); text is the message of control_file_message and failure_report
// (for the latter with its location suffix). Other kinds ignore both.
void show_message(Screen& screen, MessageKind kind, std::int64_t number = 0,
                  std::string_view text = {});

// The screen part of the program end: one line end.
void end_of_program(Screen& screen);

}  // namespace vuvudava
