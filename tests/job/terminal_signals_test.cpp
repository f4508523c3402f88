/*
 * Checks how signals are handled while an InterruptHandlers object lives: the first is only noted,
 * a second ends the process after tidying the terminal and the lock files, and the earlier
 * handling returns when the object goes. Each scenario runs in a forked child, because its signals
 * may end the process. The child reports by its exit status and by what it writes to a pipe, and
 * the parent judges from these.
 */
#include "job/terminal_signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "replace/lock_file.h"
#include "support/temp_dir.h"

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
    // A body that returns gives 99, distinct from the 0 to 2 the bodies use and from the 128 and
    // up of a second signal. _exit also keeps the child from running the parent's exit handlers or
    // flushing its copied stdio buffers.
    body();
    ::_exit(99);
  }
  ::close(ends[1]);
  ChildResult result;
  char buffer[256];
  ssize_t got;
  // The loop sees the end of the output only when no write end is open, so the parent has closed
  // its own above. Draining the pipe before waitpid keeps a child from blocking on a full one.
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
      // Set up as on a terminal, so the empty output checked below shows that a first signal does
      // not yet restore it.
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
    // For SIGTERM then SIGHUP, 15 then 1, the status is 129: the second signal counts. Had the
    // second raise returned, it would be 99.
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
    // The SIGINT noted under the first object must not count here; if it did, the child would exit
    // with 1 instead of returning for 99.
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

TEST(TerminalSignalsTest, SecondSignalRemovesTheLockFilesHeldAndNoOthers) {
  const testing::TempDir dir;
  const ChildResult result = run_in_child([&] {
    // The child ends by _exit, so no LockFile destructor runs: a lock file that is gone was
    // removed by the handling of the second signal.
    const LockFile held =
        LockFile::acquire(dir / "HELD.TXT", "index file", {}, host_system_calls());
    // Not this process's: a file of that name, and a lock file whose name has
    // come to lead to another file since it was taken.
    testing::write_file(dir / "OTHER.TXT.lock", "");
    const LockFile replaced =
        LockFile::acquire(dir / "REPLACED.TXT", "index file", {}, host_system_calls());
    testing::write_file(dir / "NEW.lock", "another job's");
    // Renaming puts a different file under the lock's name; writing to that name would have kept
    // the same file with new contents.
    std::filesystem::rename(dir / "NEW.lock", dir / "REPLACED.TXT.lock");
    const InterruptHandlers handlers(false);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
  });
  ASSERT_TRUE(WIFEXITED(result.status));
  EXPECT_EQ(WEXITSTATUS(result.status), 128 + SIGHUP);
  EXPECT_FALSE(std::filesystem::exists(dir / "HELD.TXT.lock"));
  EXPECT_TRUE(std::filesystem::exists(dir / "OTHER.TXT.lock"));
  EXPECT_EQ(testing::read_file(dir / "REPLACED.TXT.lock"), testing::to_bytes("another job's"));
}

TEST(TerminalSignalsTest, NoSignalCountsOnceTheyAreIgnoredOrHeldBackAfterTheHandlers) {
  // Ignored from the point where the job's files are in place on.
  const ChildResult ignored = run_in_child([] {
    const InterruptHandlers handlers(true);
    ignore_interrupts();
    ::raise(SIGINT);
    ::raise(SIGTERM);
    ::_exit(interrupt_signal() == 0 ? 0 : 2);
  });
  ASSERT_TRUE(WIFEXITED(ignored.status)) << "ended by signal " << WTERMSIG(ignored.status);
  EXPECT_EQ(WEXITSTATUS(ignored.status), 0);
  EXPECT_EQ(ignored.output, "");

  // Held back by the program: the handlers still get them while they live,
  // and none ends the program once they are gone.
  const ChildResult held = run_in_child([] {
    // Has to outlast the handlers below: without it, the default action of SIGTERM would end the
    // child once they are gone.
    hold_interrupts_until_exit();
    {
      const InterruptHandlers handlers(false);
      ::raise(SIGINT);
      if (interrupt_signal() != SIGINT) ::_exit(1);
    }
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    ::_exit(0);
  });
  ASSERT_TRUE(WIFEXITED(held.status)) << "ended by signal " << WTERMSIG(held.status);
  EXPECT_EQ(WEXITSTATUS(held.status), 0);
}

TEST(TerminalSignalsTest, WritingToAClosedPipeFailsInsteadOfEndingTheProgram) {
  const ChildResult result = run_in_child([] {
    const InterruptHandlers handlers(false);
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(2);
    ::close(ends[0]);
    // With no reader left, a write raises SIGPIPE, whose default action ends the process; EPIPE is
    // seen only when that action is not taken.
    const bool refused = ::write(ends[1], "x", 1) < 0 && errno == EPIPE;
    ::_exit(refused ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(result.status)) << "ended by signal " << WTERMSIG(result.status);
  EXPECT_EQ(WEXITSTATUS(result.status), 0);
}

}  // namespace
}  // namespace vuvudava
