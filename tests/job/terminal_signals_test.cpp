#include "job/terminal_signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace vuvudava {
namespace {

struct ChildResult {
  int status = 0;
  std::string output;  // What the child wrote on its standard output.
};

// Runs body in a child process whose standard output is a pipe; body ends
// the child itself.
template <typename Body>
ChildResult run_in_child(Body body) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    body();
    ::_exit(99);
  }
  ::close(ends[1]);
  ChildResult result;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  ::waitpid(child, &result.status, 0);
  return result;
}

TEST(TerminalSignalsTest, InterruptEndsWithStatus128PlusSignalAndRestoresTheTerminal) {
  struct Case {
    int signal_number;
    bool terminal;
    std::string output;
  };
  const std::vector<Case> cases = {
      {SIGINT, true, "\x1b[0m\x1b[?25h\r\n"},
      {SIGTERM, true, "\x1b[0m\x1b[?25h\r\n"},
      {SIGHUP, true, "\x1b[0m\x1b[?25h\r\n"},
      {SIGINT, false, ""},
      {SIGTERM, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal_number) + (c.terminal ? " on a terminal" : ""));
    const ChildResult result = run_in_child([&] {
      install_interrupt_handlers(c.terminal);
      ::raise(c.signal_number);
    });
    ASSERT_TRUE(WIFEXITED(result.status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(result.status), 128 + c.signal_number);
    EXPECT_EQ(result.output, c.output);
  }
}

TEST(TerminalSignalsTest, WritingToAClosedPipeFailsInsteadOfEndingTheProgram) {
  const ChildResult result = run_in_child([] {
    install_interrupt_handlers(false);
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(2);
    ::close(ends[0]);
    const bool refused = ::write(ends[1], "x", 1) < 0 && errno == EPIPE;
    ::_exit(refused ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(result.status)) << "ended by signal " << WTERMSIG(result.status);
  EXPECT_EQ(WEXITSTATUS(result.status), 0);
}

}  // namespace
}  // namespace vuvudava
