/*
 * Runs a display over an in-memory screen and checks the bytes it writes to a descriptor. Messages
 * change the screen, refresh or finish turns it into output, and the bytes come back through a
 * pipe or, in one test, a pseudo-terminal. Off a terminal the bytes are compared as plain text; on
 * one they are mostly played on a terminal model whose rows, cursor and colours are then compared
 * with the screen. Output accumulates until drained, so a test drains first when it wants to see
 * the effect of a later call alone.
 */
#include "job/display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "job/messages.h"
#include "job/screen.h"
#include "job/terminal_model.h"

namespace vuvudava {
namespace {

using namespace std::chrono_literals;
using testing::TerminalModel;

constexpr std::string_view banner = "V U V U D A V A";

// A pipe whose read end can be drained without blocking.
class Pipe {
 public:
  // Only the read end is non-blocking. The display writes from the same thread that later drains,
  // so what it writes between two drains has to fit in the pipe's buffer, or the write would wait
  // forever.
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    read_fd_ = ends[0];
    write_fd_ = ends[1];
    ::fcntl(read_fd_, F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close_read_end();
    ::close(write_fd_);
  }
  // A copy would close the same two descriptors a second time.
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int write_fd() const { return write_fd_; }
  void close_read_end() {
    if (read_fd_ >= 0) ::close(read_fd_);
    // Marks the end as closed, so that the destructor does not close a number that may since
    // belong to another file.
    read_fd_ = -1;
  }

  // Everything written since the last call.
  std::string drain() {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    // The write end is still open, so an empty pipe gives -1 with EAGAIN rather than end of file;
    // either one ends the loop.
    while ((got = ::read(read_fd_, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// Ignores SIGPIPE while it lives, as the program does.
class IgnoredSigpipe {
 public:
  IgnoredSigpipe() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved_);
  }
  // Puts back whatever action was in force before, so that later tests are unaffected.
  ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_ = {};
};

void show_failed_job(Screen& screen, Display& display) {
  show_message(screen, MessageKind::banner);
  display.refresh();
  show_message(screen, MessageKind::control_file_message, 0, "ILLEGAL DRIVE.");
  display.refresh();
  // No refresh follows, so the caller decides whether refresh or finish picks up this last change.
  end_of_program(screen);
}

void expect_shows(const TerminalModel& terminal, const Screen& screen) {
  // Screen rows count from 1, hence the inclusive upper bound.
  for (int row = 1; row <= Screen::rows; ++row) {
    EXPECT_EQ(terminal.row_text(row), screen.row_text(row)) << "row " << row;
  }
}

TEST(DisplayTest, ElsewhereThanATerminalWritesOnlyTheTextDumpAtTheEnd) {
  Pipe pipe;
  Screen screen;
  Display display(screen, pipe.write_fd());
  EXPECT_FALSE(display.is_terminal());

  show_failed_job(screen, display);
  display.refresh();
  EXPECT_EQ(pipe.drain(), "");

  display.finish();
  // Column 33 means 32 blanks before the banner.
  EXPECT_EQ(pipe.drain(), std::string(32, ' ') + std::string(banner) + "\nILLEGAL DRIVE.\n");
  display.finish();
  EXPECT_EQ(pipe.drain(), "");
}

TEST(DisplayTest, DestructionFinishesTheDisplay) {
  Pipe pipe;
  // Declared outside the block because the display still reads the screen while it is being
  // destroyed.
  Screen screen;
  {
    Display display(screen, pipe.write_fd());
    show_message(screen, MessageKind::banner);
  }
  EXPECT_EQ(pipe.drain(), screen.text_dump());
}

TEST(DisplayTest, AWriteThatFailsIsIgnored) {
  IgnoredSigpipe ignored;
  Pipe pipe;
  // With no reader left, a write raises SIGPIPE; as that is ignored, it fails with EPIPE instead
  // of ending the process.
  pipe.close_read_end();
  Screen screen;
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "no terminal");
    EXPECT_NO_THROW({
      Display display(screen, pipe.write_fd(), terminal, 0ms);
      show_failed_job(screen, display);
      display.refresh();
      display.finish();
    });
  }
}

TEST(DisplayTest, PseudoTerminalIsDrawnOn) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  {
    Screen screen;
    // No terminal flag is passed, so the display has to find out from the descriptor itself.
    Display display(screen, slave);
    EXPECT_TRUE(display.is_terminal());
    show_message(screen, MessageKind::banner);
    display.finish();
  }
  std::string bytes;
  char buffer[4096];
  pollfd ready = {master, POLLIN, 0};
  // The 200 ms limit ends the loop if the sequence that shows the cursor again never arrives.
  while (::poll(&ready, 1, 200) > 0) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Searches all bytes so far, since one read may end in the middle of the sequence.
    if (bytes.find("\x1b[?25h") != std::string::npos) break;
  }
  ::close(slave);
  ::close(master);
  // A search backwards from position 0 can match only there, which makes this a test for a prefix.
  EXPECT_EQ(bytes.rfind("\x1b[?25l", 0), 0u) << "the cursor is hidden first";
  TerminalModel terminal;
  terminal.play(bytes);
  EXPECT_EQ(terminal.row_text(1).substr(32, 15), banner);
  EXPECT_TRUE(terminal.cursor_visible());
}

// A display on a terminal; what it writes is played on a terminal model.
class TerminalDisplayTest : public ::testing::Test {
 protected:
  // Plays what was written since the last call; returns its bytes.
  std::string play() {
    std::string bytes = pipe_.drain();
    terminal_.play(bytes);
    return bytes;
  }

  // As fixture members, the pipe and the screen outlive the display that a test body declares.
  Pipe pipe_;
  Screen screen_;
  TerminalModel terminal_;
};

TEST_F(TerminalDisplayTest, StartHidesTheCursorSetsColoursAndClears) {
  Display display(screen_, pipe_.write_fd(), true);
  const std::string bytes = play();
  EXPECT_EQ(bytes.rfind("\x1b[?25l", 0), 0u);
  EXPECT_FALSE(terminal_.cursor_visible());
  EXPECT_EQ(terminal_.colours(), "0;37;40");
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
}

TEST_F(TerminalDisplayTest, BannerIsDrawnOnRow1FromColumn33) {
  Display display(screen_, pipe_.write_fd(), true, 0ms);
  show_message(screen_, MessageKind::banner);
  display.refresh();
  const std::string bytes = play();
  // The row is addressed from column 1, although its text starts at column 33.
  EXPECT_NE(bytes.find("\x1b[1;1H"), std::string::npos);
  EXPECT_EQ(terminal_.row_text(1), screen_.row_text(1));
  EXPECT_EQ(terminal_.row_text(1).substr(32, 15), banner);
  EXPECT_FALSE(terminal_.cursor_visible());
}

TEST_F(TerminalDisplayTest, RefreshDrawsOnlyTheRowsThatChanged) {
  Display display(screen_, pipe_.write_fd(), true, 0ms);
  show_message(screen_, MessageKind::banner);
  display.refresh();
  // Empties the pipe, so that the bytes checked below come from the second refresh alone.
  play();

  show_message(screen_, MessageKind::scan_header);
  show_message(screen_, MessageKind::progress_count, 1);
  display.refresh();
  const std::string bytes = play();
  EXPECT_NE(bytes.find("\x1b[5;1H"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[1;1H"), std::string::npos) << "the banner row is drawn again";
  // The model keeps what earlier calls played, so the banner must still stand although it was not
  // sent again.
  expect_shows(terminal_, screen_);

  // Nothing changed, nothing drawn.
  display.refresh();
  EXPECT_EQ(play(), "");
}

TEST_F(TerminalDisplayTest, RefreshWaitsForTheIntervalButFinishAlwaysDraws) {
  Display display(screen_, pipe_.write_fd(), true, 1h);
  // Takes away the start sequence, which would otherwise satisfy the check after the first
  // refresh.
  play();
  show_message(screen_, MessageKind::banner);
  display.refresh();
  EXPECT_NE(play(), "") << "the first refresh draws at once";

  show_message(screen_, MessageKind::scan_header);
  for (std::int32_t record = 1; record <= 50; ++record) {
    show_message(screen_, MessageKind::progress_count, record);
    display.refresh();
  }
  // Fifty changes within the hour write nothing; they wait for finish.
  EXPECT_EQ(play(), "");

  show_message(screen_, MessageKind::count_message, 50);
  end_of_program(screen_);
  display.finish();
  play();
  expect_shows(terminal_, screen_);
}

TEST_F(TerminalDisplayTest, FinishRestoresTheTerminalAndLeavesTheCursorInPlace) {
  {
    Display display(screen_, pipe_.write_fd(), true, 0ms);
    show_failed_job(screen_, display);
    display.finish();
    play();
    display.finish();
    EXPECT_EQ(play(), "");
  }
  EXPECT_EQ(play(), "") << "destruction after finish writes nothing";
  expect_shows(terminal_, screen_);
  EXPECT_TRUE(terminal_.cursor_visible());
  EXPECT_EQ(terminal_.colours(), "0");
  EXPECT_EQ(terminal_.cursor_row(), 4);
  EXPECT_EQ(terminal_.cursor_column(), 1);
}

TEST_F(TerminalDisplayTest, FinishRedrawsRowsThatSomethingElseWroteOn) {
  Display display(screen_, pipe_.write_fd(), true, 0ms);
  show_message(screen_, MessageKind::banner);
  display.refresh();
  play();
  // A stray line on the same terminal, at the cursor.
  terminal_.play("stray text");
  display.finish();
  play();
  expect_shows(terminal_, screen_);
}

TEST_F(TerminalDisplayTest, BytesThatAreNotCharactersAreShownAsOneColumnEach) {
  Display display(screen_, pipe_.write_fd(), true, 0ms);
  // The literal is split because a hex escape takes in all hex digits that follow: C and D would
  // otherwise become part of the escapes before them.
  screen_.print_text(
      "A\nB\x1b"
      "C\xe9"
      "D");
  display.finish();
  play();
  // Newline, escape and 0xE9 each become one question mark, so the four letters stay in columns 1,
  // 3, 5 and 7.
  EXPECT_EQ(terminal_.row_text(1).substr(0, 8), "A?B?C?D ");
}

}  // namespace
}  // namespace vuvudava
