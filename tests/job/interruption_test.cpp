// Jobs interrupted by SIGINT, SIGTERM or SIGHUP at known steps: they end with
// 128 + the signal, give the terminal back and leave the earlier index file in
// place, with no temporary index file left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "support/child_job.h"
#include "support/job_run.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

struct InterruptCase {
  const char* name;
  testing::SampleShape shape;
  testing::FaultySystemCalls::Fault pause_at;
  int signal_number;
  const char* while_doing;  // how the diagnostic names the step
};

void expect_files_kept(const TempDir& dir, const testing::SampleJob& job) {
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
  EXPECT_EQ(testing::read_file(dir / "DATA.DAT"), job.data);
  EXPECT_EQ(testing::read_file(dir / "TRAVU.DAT"), testing::to_bytes(job.control));
  for (const std::string& name : testing::file_names(dir.path())) {
    EXPECT_TRUE(name == "TRAVU.DAT" || name == "DATA.DAT" || name == "IDX.TXT" || name == "$$$.TMP")
        << "left behind: " << name;
  }
}

TEST(Interruption, InterruptedJobEndsWith128PlusSignalAndKeepsTheEarlierIndex) {
  if (!testing::forked_jobs_see_signals) GTEST_SKIP() << "signals do not reach a forked job here";
  const std::vector<InterruptCase> cases = {
      {"SIGTERM in the scan",
       {100, 8},
       {SystemCall::read, "DATA.DAT", 1},
       SIGTERM,
       "sorting record 1"},
      {"SIGINT while a run is spilled",
       {30000, 40},
       {SystemCall::write, "$$$.TMP", 1},
       SIGINT,
       "sorting record 24975"},
      {"SIGHUP in the merge",
       {3000, 8},
       {SystemCall::pread, "$$$.TMP", 1},
       SIGHUP,
       "merging, slot 1000"},
      // Between making the index's lock file and locking it: the lock is
      // still taken, so that the job may remove the file again.
      {"SIGTERM while the index's lock file is made",
       {100, 8},
       {SystemCall::fstat, "IDX.TXT.lock", 1},
       SIGTERM,
       "preparing the work files, step 4"},
      {"SIGTERM while the index file is flushed to the disk",
       {100, 8},
       {SystemCall::fsync, "", 1, 0, {}, testing::unnamed_file_mask, testing::unnamed_file_value},
       SIGTERM,
       "replacing the index file"},
      // The new index has already been swapped in: the earlier one goes back.
      {"SIGINT while the index file is swapped in",
       {3000, 8},
       {SystemCall::renameat2, "IDX.TXT.new-*", 1},
       SIGINT,
       "replacing the index file"},
  };
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::SampleJob job = testing::make_sample_job(c.shape);
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    testing::write_file(dir / "IDX.TXT", earlier_index);

    testing::ChildJob child(dir.path(), c.pause_at);
    ASSERT_TRUE(child.wait_for_pause());
    ASSERT_EQ(::kill(child.pid(), c.signal_number), 0);
    EXPECT_EQ(child.wait(), 128 + c.signal_number);

    EXPECT_EQ(child.standard_error(), "vuvudava: interrupted by signal " +
                                          std::to_string(c.signal_number) + " (" +
                                          ::strsignal(c.signal_number) + ") while " +
                                          c.while_doing + "; the index file was left as it was\n");
    expect_files_kept(dir, job);
  }
}

// A pseudo-terminal whose other side the test reads.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    main_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (main_fd_ < 0 || ::grantpt(main_fd_) != 0 || ::unlockpt(main_fd_) != 0) return;
    terminal_fd_ = ::open(::ptsname(main_fd_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (terminal_fd_ >= 0) ::close(terminal_fd_);
    if (main_fd_ >= 0) ::close(main_fd_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool is_open() const { return terminal_fd_ >= 0; }
  int terminal_fd() const { return terminal_fd_; }
  // Everything shown on the terminal once its last user has closed it.
  std::string shown() {
    ::close(terminal_fd_);
    terminal_fd_ = -1;
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(main_fd_, buffer, sizeof buffer);
      if (got > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        return text;  // EIO once nobody holds the terminal open
      }
    }
  }

 private:
  int main_fd_ = -1;
  int terminal_fd_ = -1;
};

TEST(Interruption, InterruptedJobGivesTheTerminalItsColoursAndCursorBack) {
  if (!testing::forked_jobs_see_signals) GTEST_SKIP() << "signals do not reach a forked job here";
  PseudoTerminal terminal;
  if (!terminal.is_open()) GTEST_SKIP() << "no pseudo-terminal on this host";
  const testing::SampleJob job = testing::make_sample_job({3000, 8});
  TempDir dir;
  testing::write_sample_job(job, dir.path());
  testing::write_file(dir / "IDX.TXT", earlier_index);

  testing::ChildJob child(dir.path(), {SystemCall::pread, "$$$.TMP", 1}, {},
                          terminal.terminal_fd());
  ASSERT_TRUE(child.wait_for_pause());
  ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
  EXPECT_EQ(child.wait(), 128 + SIGINT);

  const std::string shown = terminal.shown();
  const std::size_t hidden = shown.find("\x1b[?25l");
  ASSERT_NE(hidden, std::string::npos) << "the job never drew on the terminal";
  const std::size_t restored = shown.rfind("\x1b[0m\x1b[?25h");
  ASSERT_NE(restored, std::string::npos) << "the terminal was not restored";
  EXPECT_GT(restored, hidden);
  // The screen as it stood is drawn again before the terminal is given back.
  EXPECT_NE(shown.find("MERGING", hidden), std::string::npos);
  expect_files_kept(dir, job);
}

}  // namespace
}  // namespace vuvudava
