// The drawing of the rows that changed, at most once per interval, the start
// and end sequences that set the terminal's colours and cursor, and the wait
// for a terminal that takes nothing for the moment.

#include "screen/display.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>

namespace vuvudava {

namespace {

constexpr std::string_view start_sequence =
    "\x1b[?25l"      // hide the cursor
    "\x1b[0;37;40m"  // light grey on black
    "\x1b[2J"        // clear
    "\x1b[H";
constexpr std::string_view end_sequence =
    "\x1b[0m"     // default colours
    "\x1b[?25h";  // show the cursor
constexpr std::string_view erase_to_line_end = "\x1b[K";

void append_cursor_address(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

// A byte the terminal shows as one character in one column.
char shown_as(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7F ? c : '?';
}

}  // namespace

Display::Display(const Screen& screen, int fd) : Display(screen, fd, ::isatty(fd) == 1) {}

Display::Display(const Screen& screen, int fd, bool terminal, Clock::duration min_interval,
                 Clock::duration stall_limit)
    : screen_(screen),
      fd_(fd),
      terminal_(terminal),
      min_interval_(min_interval),
      stall_limit_(stall_limit),
      drawn_version_(screen.version()) {
  shown_.fill(' ');
  if (terminal_) {
    send(start_sequence);
    // The terminal is blank now; a screen that is not gets drawn at once.
    drawn_version_ = ~screen.version();
  }
}

Display::~Display() {
  try {
    finish();
  } catch (...) {
    // Nothing more can be shown.
  }
}

void Display::refresh_when_due() {
  const Clock::time_point now = Clock::now();
  if (last_draw_ && now - *last_draw_ < min_interval_) return;
  last_draw_ = now;
  out_.clear();
  draw_rows(false);
  send(out_);
}

void Display::finish() {
  if (finished_) return;
  finished_ = true;
  if (!terminal_) {
    send(screen_.text_dump());
    return;
  }
  if (!broken_) {
    out_.clear();
    // Every row, in case something else wrote on the terminal meanwhile.
    draw_rows(true);
    send(out_);
  }
  // Also after a failed write: the terminal must get its colours and cursor
  // back if it can take anything at all.
  broken_ = false;
  send(end_sequence);
}

void Display::draw_rows(bool all_rows) {
  for (int row = 1; row <= Screen::rows; ++row) {
    const std::string_view text = screen_.row_text(row);
    const auto shown = shown_.begin() + (row - 1) * Screen::columns;
    if (!all_rows && std::equal(text.begin(), text.end(), shown)) continue;
    std::copy(text.begin(), text.end(), shown);

    append_cursor_address(out_, row, 1);
    const std::size_t last = text.find_last_not_of(' ');
    const std::size_t length = last == std::string_view::npos ? 0 : last + 1;
    std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length),
                   std::back_inserter(out_), shown_as);
    if (length < text.size()) out_ += erase_to_line_end;
  }
  append_cursor_address(out_, screen_.cursor_row(), screen_.cursor_column());
  drawn_version_ = screen_.version();
}

void Display::send(std::string_view bytes) {
  Clock::time_point deadline = Clock::now() + stall_limit_;
  while (!broken_ && !bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      deadline = Clock::now() + stall_limit_;
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if ((written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) &&
               wait_for_room(deadline)) {
      continue;
    } else {
      broken_ = true;
    }
  }
}

bool Display::wait_for_room(Clock::time_point deadline) const {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd room{fd_, POLLOUT, 0};
    const int ready = ::poll(&room, 1, static_cast<int>(left));
    // An error or hang-up shows in the next write.
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace vuvudava
