/*
 * These tests run a Display against real descriptors and check the bytes that come out. A test
 * fills a Screen with show_message, lets the Display write by refresh, finish or destruction, then
 * drains a pipe or reads a pseudo-terminal. Terminal output is played into a TerminalModel, so
 * that the picture a user would see can be compared with the Screen row by row. Output that is not
 * for a terminal is compared as plain text. The Screen and the descriptor have to outlive the
 * Display, since its destructor can still write.
 */
#include "screen/display.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>

#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/terminal_model.h"

namespace vuvudava {
namespace {

using namespace std::chrono_literals;
using testing::TerminalModel;

// Fifteen characters, eight letters and seven blanks. Drawn from column 33 it ends at column 47,
// which is why the tests cut it out with substr(32, 15).
constexpr std::string_view banner = "V U V U D A V A";

// A pipe whose read end can be drained without blocking.
class Pipe {
 public:
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    read_fd_ = ends[0];
    // Reading must not block: the write end stays open, so a blocking read in drain() would hang
    // once the pipe is empty. The write end itself still blocks.
    write_fd_ = ends[1];
    ::fcntl(read_fd_, F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close_read_end();
    ::close(write_fd_);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int write_fd() const { return write_fd_; }
  void close_read_end() {
    if (read_fd_ >= 0) ::close(read_fd_);
    // Marks the end as closed, so that the destructor does not close the same number a second
    // time, by when it could belong to another descriptor.
    read_fd_ = -1;
  }

  // Everything written since the last call.
  std::string drain() {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    // The read gives -1 when the pipe is empty for now and 0 at end of file; both end the loop.
    // With the read end closed it fails at once and the result is empty.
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
  // The signal setting belongs to the whole process. Without it a write to a pipe that has no
  // reader would kill the test program instead of failing with EPIPE.
  IgnoredSigpipe() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_ = {};
};

// The program end comes after the last refresh, so a caller needs one more refresh or finish to
// bring it out. The cursor goes from row 2 after the banner to row 3 after the message and row 4
// at the end.
void show_failed_job(Screen& screen, Display& display) {
  show_message(screen, MessageKind::banner);
  display.refresh();
  show_message(screen, MessageKind::control_file_message, 0, "ILLEGAL DRIVE.");
  display.refresh();
  end_of_program(screen);
}

void expect_shows(const TerminalModel& terminal, const Screen& screen) {
  for (int row = 1; row <= Screen::rows; ++row) {
    EXPECT_EQ(terminal.row_text(row), screen.row_text(row)) << "row " << row;
  }
}

TEST(DisplayTest, ElsewhereThanATerminalWritesOnlyTheTextDumpAtTheEnd) {
  Pipe pipe;
  Screen screen;
  // With two arguments the display finds out by itself whether the descriptor is a terminal; a
  // pipe is not.
  Display display(screen, pipe.write_fd());
  EXPECT_FALSE(display.is_terminal());

  show_failed_job(screen, display);
  display.refresh();
  EXPECT_EQ(pipe.drain(), "");

  display.finish();
  EXPECT_EQ(pipe.drain(), std::string(32, ' ') + std::string(banner) + "\nILLEGAL DRIVE.\n");
  // A second finish must not write the dump again.
  display.finish();
  EXPECT_EQ(pipe.drain(), "");
}

TEST(DisplayTest, DestructionFinishesTheDisplay) {
  Pipe pipe;
  Screen screen;
  {
    // The inner block ends the display before the pipe is drained; what arrives can come only from
    // its destructor, as neither refresh nor finish is called.
    Display display(screen, pipe.write_fd());
    show_message(screen, MessageKind::banner);
  }
  EXPECT_EQ(pipe.drain(), screen.text_dump());
}

TEST(DisplayTest, AWriteThatFailsIsIgnored) {
  IgnoredSigpipe ignored;
  Pipe pipe;
  pipe.close_read_end();
  Screen screen;
  // Passing the flag forces terminal mode on a pipe, so both ways of writing meet the failure. The
  // destructor runs inside EXPECT_NO_THROW too.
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
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  {
    Screen screen;
    Display display(screen, slave);
    EXPECT_TRUE(display.is_terminal());
    show_message(screen, MessageKind::banner);
    display.finish();
  }
  std::string bytes;
  char buffer[4096];
  pollfd ready = {master, POLLIN, 0};
  // Reading stops at the sequence that shows the cursor, or after 200 ms of silence, so a missing
  // sequence fails the checks below instead of hanging. The terminal side stays open until the
  // reading is over.
  while (::poll(&ready, 1, 200) > 0) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.find("\x1b[?25h") != std::string::npos) break;
  }
  ::close(slave);
  ::close(master);
  // Searching backwards from position 0 can match only at position 0, so this asks whether the
  // bytes start with the sequence.
  EXPECT_EQ(bytes.rfind("\x1b[?25l", 0), 0u) << "the cursor is hidden first";
  TerminalModel terminal;
  terminal.play(bytes);
  EXPECT_EQ(terminal.row_text(1).substr(32, 15), banner);
  EXPECT_TRUE(terminal.cursor_visible());
}

// A raw pseudo-terminal whose terminal side does not block, filled until it
// takes no more, as when nobody reads what a job shows.
class FullPseudoTerminal {
 public:
  // Each early return leaves full_ false, which the tests take as a reason to skip. The destructor
  // closes whichever descriptors were opened.
  FullPseudoTerminal() {
    main_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (main_fd_ < 0 || ::grantpt(main_fd_) != 0 || ::unlockpt(main_fd_) != 0) return;
    terminal_fd_ = ::open(::ptsname(main_fd_), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (terminal_fd_ < 0) return;
    // Raw mode turns off output processing, so the bytes reach the other side unchanged, without a
    // carriage return added to a line feed.
    termios mode{};
    ::tcgetattr(terminal_fd_, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(terminal_fd_, TCSANOW, &mode);
    // The terminal moves written bytes on to the other side a little later:
    // it is full once it takes nothing even after a pause.
    const std::string filler(4096, 'x');
    for (int round = 0; round < 100 && !full_; ++round) {
      ssize_t written = 0;
      bool took_some = false;
      while ((written = ::write(terminal_fd_, filler.data(), filler.size())) > 0) {
        took_some = true;
      }
      if (written < 0 && errno != EAGAIN) return;
      // The first round cannot count, as no pause has come before it. If rounds 0 and 1 take some
      // bytes and round 2 takes none, the terminal is full after round 2.
      full_ = !took_some && round > 0;
      std::this_thread::sleep_for(20ms);
    }
  }
  ~FullPseudoTerminal() {
    if (terminal_fd_ >= 0) ::close(terminal_fd_);
    if (main_fd_ >= 0) ::close(main_fd_);
  }
  FullPseudoTerminal(const FullPseudoTerminal&) = delete;
  FullPseudoTerminal& operator=(const FullPseudoTerminal&) = delete;

  bool is_full() const { return full_; }
  int terminal_fd() const { return terminal_fd_; }

  // Starts reading the other side after delay, until the end sequence
  // arrives or 20 seconds have passed; join() returns what came after the
  // filler.
  void read_after(std::chrono::milliseconds delay) {
    // The thread appends to read_ without a lock, so the text may be looked at only after join().
    // A thread that was started must be joined before this object goes, or std::thread ends the
    // program.
    reader_ = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      char buffer[4096];
      // The search covers all that was read so far, so a sequence split between two reads is still
      // found.
      while (read_.find("\x1b[0m\x1b[?25h") == std::string::npos &&
             std::chrono::steady_clock::now() < deadline) {
        pollfd ready = {main_fd_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        const ssize_t got = ::read(main_fd_, buffer, sizeof buffer);
        if (got <= 0) break;
        read_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  std::string join() {
    reader_.join();
    // If nothing but filler came, the search gives npos and min turns it into the size, which
    // yields an empty string instead of an out_of_range exception.
    return read_.substr(std::min(read_.find_first_not_of('x'), read_.size()));
  }

 private:
  int main_fd_ = -1;
  int terminal_fd_ = -1;
  bool full_ = false;
  std::thread reader_;
  std::string read_;
};

TEST(DisplayTest, TerminalWhoseBufferIsFullIsWaitedFor) {
  FullPseudoTerminal terminal;
  if (!terminal.is_full()) GTEST_SKIP() << "no pseudo-terminal to fill on this host";
  terminal.read_after(200ms);
  Screen screen;
  {
    // The reader starts after 200 ms, well inside the 10 s limit, so the display has to wait for
    // room and then draw everything.
    Display display(screen, terminal.terminal_fd(), true, 0ms, 10s);
    show_failed_job(screen, display);
    display.refresh();
    display.finish();
  }
  const std::string shown = terminal.join();
  EXPECT_EQ(shown.rfind("\x1b[?25l", 0), 0u) << "the drawing starts with the start sequence";
  TerminalModel model;
  model.play(shown);
  expect_shows(model, screen);
  EXPECT_TRUE(model.cursor_visible());
  EXPECT_EQ(model.colours(), "0");
}

TEST(DisplayTest, TerminalThatStaysFullStillGetsItsCursorBackAtTheEnd) {
  FullPseudoTerminal terminal;
  if (!terminal.is_full()) GTEST_SKIP() << "no pseudo-terminal to fill on this host";
  Screen screen;
  Display display(screen, terminal.terminal_fd(), true, 0ms, 100ms);
  // Nobody reads while the job runs: the display gives up drawing, and the
  // job is held up once, by the limit, not for ever.
  const auto start = std::chrono::steady_clock::now();
  show_failed_job(screen, display);
  display.refresh();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Reading starts only now, after the drawing was given up, so finish finds room for the end
  // sequence.
  terminal.read_after(0ms);
  display.finish();
  const std::string shown = terminal.join();
  // The exact match also shows that no part of the abandoned drawing slipped through: after the
  // filler come just the colour reset and the cursor.
  EXPECT_EQ(shown, "\x1b[0m\x1b[?25h");
}

// A display on a terminal; what it writes is played on a terminal model.
class TerminalDisplayTest : public ::testing::Test {
 protected:
  // Plays what was written since the last call; returns its bytes.
  std::string play() {
    std::string bytes = pipe_.drain();
    // The model keeps its picture between calls. Rows that a later refresh leaves out must
    // therefore still be right from before.
    terminal_.play(bytes);
    return bytes;
  }

  Pipe pipe_;
  Screen screen_;
  TerminalModel terminal_;
};

TEST_F(TerminalDisplayTest, StartHidesTheCursorSetsColoursAndClears) {
  // No refresh follows: the start sequence is written by the constructor.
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
  // The row is addressed from column 1 although its text begins in column 33.
  EXPECT_NE(bytes.find("\x1b[1;1H"), std::string::npos);
  EXPECT_EQ(terminal_.row_text(1), screen_.row_text(1));
  EXPECT_EQ(terminal_.row_text(1).substr(32, 15), banner);
  EXPECT_FALSE(terminal_.cursor_visible());
}

TEST_F(TerminalDisplayTest, RefreshDrawsOnlyTheRowsThatChanged) {
  Display display(screen_, pipe_.write_fd(), true, 0ms);
  show_message(screen_, MessageKind::banner);
  display.refresh();
  // Empties the pipe, so that the bytes examined below belong to the second refresh alone.
  play();

  show_message(screen_, MessageKind::scan_header);
  show_message(screen_, MessageKind::progress_count, 1);
  display.refresh();
  const std::string bytes = play();
  EXPECT_NE(bytes.find("\x1b[5;1H"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[1;1H"), std::string::npos) << "the banner row is drawn again";
  expect_shows(terminal_, screen_);

  // Nothing changed, nothing drawn.
  display.refresh();
  EXPECT_EQ(play(), "");
}

TEST_F(TerminalDisplayTest, RefreshWaitsForTheIntervalButFinishAlwaysDraws) {
  Display display(screen_, pipe_.write_fd(), true, 1h);
  // Takes the start sequence out of the pipe; otherwise the check after the first refresh would
  // pass without any drawing.
  play();
  show_message(screen_, MessageKind::banner);
  display.refresh();
  EXPECT_NE(play(), "") << "the first refresh draws at once";

  show_message(screen_, MessageKind::scan_header);
  for (std::int32_t record = 1; record <= 50; ++record) {
    show_message(screen_, MessageKind::progress_count, record);
    display.refresh();
  }
  // All fifty refreshes fall within the hour after the first drawing, so they write nothing. The
  // changes wait on the Screen until finish.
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
  // The job's last line end leaves the screen's cursor on row 4, and the terminal's must stand
  // there too, so that later output starts below the message.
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
  // By the display's own account nothing has changed since the refresh, so drawing just the
  // changed rows would leave the stray text standing.
  display.finish();
  play();
  expect_shows(terminal_, screen_);
}

TEST_F(TerminalDisplayTest, BytesThatAreNotCharactersAreShownAsOneColumnEach) {
  Display display(screen_, pipe_.write_fd(), true, 0ms);
  // The literal is split because C and D are hexadecimal digits and would be read as part of the
  // escapes before them. The line feed, the escape and the byte e9 each become one question mark,
  // giving seven columns and then a blank.
  screen_.print_text(
      "A\nB\x1b"
      "C\xe9"
      "D");
  display.finish();
  play();
  EXPECT_EQ(terminal_.row_text(1).substr(0, 8), "A?B?C?D ");
}

}  // namespace
}  // namespace vuvudava
