// Small helpers for the text the program writes: all of it to a descriptor,
// a line on standard error, control bytes shown as '?', and a count with the
// word that goes with it.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vuvudava {

// Writes all of text to fd. Write errors are ignored: nothing more can be done
// when the output is gone.
void write_text(int fd, std::string_view text);

// Writes line to error_fd (standard error) as one line, all of it: its
// control bytes shown as '?' (printable), then a line end. Every line the
// program writes to standard error goes through here, but for a usage error,
// which repeats the command line's words as they are.
void write_error_line(int error_fd, std::string_view line);

// The text with its control bytes shown as '?', so that a host path cannot
// break a line or act on a terminal.
std::string printable(std::string text);

// "1 record", "2 records": the count and the word that goes with it.
std::string plural(std::uint64_t count, std::string_view one, std::string_view more);

}  // namespace vuvudava
