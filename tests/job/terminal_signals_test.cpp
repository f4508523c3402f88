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

TEST(TerminalSignalsTest, FirstSignalIsNotedForTheJobToStopAtItsNextSafePoint) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const ChildResult result = run_in_child([&] {
      const InterruptHandlers handlers(true);
      if (interrupt_signal() != 0) ::_exit(1);
      ::raise(signal_number);
      ::_exit(interrupt_signal() == signal_number ? 0 : 2);
    });
    ASSERT_TRUE(WIFEXITED(result.status)) << "ended by signal " << WTERMSIG(result.status);
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(result.output, "");
  }
}

TEST(TerminalSignalsTest, SecondSignalEndsAtOnceWithStatus128PlusSignalAndRestoresTheTerminal) {
  struct Case {
    int first;
    int second;
    bool terminal;
    std::string output;
  };
  const std::vector<Case> cases = {
      {SIGINT, SIGINT, true, "\x1b[0m\x1b[?25h\r\n"},
      {SIGTERM, SIGHUP, true, "\x1b[0m\x1b[?25h\r\n"},
      {SIGHUP, SIGTERM, false, ""},
      {SIGINT, SIGTERM, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second) +
                 (c.terminal ? " on a terminal" : ""));
    const ChildResult result = run_in_child([&] {
      const InterruptHandlers handlers(c.terminal);
      ::raise(c.first);
      ::raise(c.second);
    });
    ASSERT_TRUE(WIFEXITED(result.status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(result.status), 128 + c.second);
    EXPECT_EQ(result.output, c.output);
  }
}

TEST(TerminalSignalsTest, EarlierHandlingComesBackAndANewJobStartsWithNoSignalNoted) {
  const ChildResult result = run_in_child([] {
    {
      const InterruptHandlers handlers(false);
      ::raise(SIGINT);
    }
    const InterruptHandlers again(false);
    if (interrupt_signal() != 0) ::_exit(1);
  });
  ASSERT_TRUE(WIFEXITED(result.status));
  EXPECT_EQ(WEXITSTATUS(result.status), 99);

  const ChildResult ended = run_in_child([] {
    { const InterruptHandlers handlers(false); }
    ::raise(SIGTERM);
  });
  ASSERT_TRUE(WIFSIGNALED(ended.status)) << "the default handling did not come back";
  EXPECT_EQ(WTERMSIG(ended.status), SIGTERM);
}

TEST(TerminalSignalsTest, WritingToAClosedPipeFailsInsteadOfEndingTheProgram) {
  const ChildResult result = run_in_child([] {
    const InterruptHandlers handlers(false);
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
