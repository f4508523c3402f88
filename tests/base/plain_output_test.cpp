#include "base/plain_output.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vuvudava {
namespace {

// What write_error_line puts on a pipe, read back whole.
std::string error_line_of(std::string_view line) {
  int ends[2];
  if (::pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  write_error_line(ends[1], line);
  ::close(ends[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(ends[0]);
  return got;
}

// A line on standard error is one line whatever a name in it holds: a line
// end, an escape or a NUL shows as '?', and the line ends with one LF.
TEST(WriteErrorLine, ControlBytesCannotBreakTheLine) {
  EXPECT_EQ(error_line_of("vuvudava: note: plain"), "vuvudava: note: plain\n");
  EXPECT_EQ(error_line_of(std::string_view("a\nb\x1b[2Jc\0d\x7f", 11)), "a?b?[2Jc?d?\n");
  EXPECT_EQ(error_line_of(""), "\n");
}

}  // namespace
}  // namespace vuvudava
