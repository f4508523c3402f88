// The screen's cursor moves, text and numbers put at the cursor, line ends
// that scroll rows 1 to 24, and its text rows as plain lines.

#include "screen/screen.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "base/failure.h"

namespace vuvudava {

namespace {

constexpr char blank = ' ';

bool on_screen(int row, int column) {
  return row >= 1 && row <= Screen::rows && column >= 1 && column <= Screen::columns;
}

}  // namespace

Screen::Screen() {
  cells_.fill(blank);
}

void Screen::clear_screen() {
  cells_.fill(blank);
  row_ = 1;
  column_ = 1;
  ++version_;
}

void Screen::move_cursor(int row, int column) {
  if (!on_screen(row, column)) {
    throw Failure(
        FailureKind::illegal_function_call,
        "moving the cursor to row " + std::to_string(row) + ", column " + std::to_string(column));
  }
  row_ = row;
  column_ = column;
  ++version_;
}

void Screen::tab_to_column(int column) {
  if (!on_screen(1, column)) {
    throw Failure(FailureKind::illegal_function_call, "tab to column " + std::to_string(column));
  }
  if (column_ > column) line_end();
  while (column_ < column) put(blank);
  ++version_;
}

void Screen::print_text(std::string_view text) {
  // Row by row: what fits up to column 80 is copied at once, and a text that
  // reaches column 80 goes on at column 1 of the next line.
  while (!text.empty()) {
    const auto room = static_cast<std::size_t>(columns - column_ + 1);
    const std::size_t taken = std::min(room, text.size());
    std::copy_n(text.data(), taken,
                cells_.begin() + static_cast<std::ptrdiff_t>(index(row_, column_)));
    text.remove_prefix(taken);
    if (taken == room) {
      line_end();
    } else {
      column_ += static_cast<int>(taken);
    }
  }
  ++version_;
}

void Screen::print_number(std::int64_t number) {
  // Sign, at most 20 digits, trailing blank.
  std::array<char, 22> text;
  text[0] = number < 0 ? '-' : blank;
  const std::uint64_t magnitude =
      number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  char* end = std::to_chars(text.data() + 1, text.data() + text.size() - 1, magnitude).ptr;
  *end++ = blank;
  print_text(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
}

void Screen::line_end() {
  if (row_ >= last_text_row) {
    scroll_text_rows();
    row_ = last_text_row;
  } else {
    ++row_;
  }
  column_ = 1;
  ++version_;
}

std::string Screen::text_dump() const {
  std::string dump;
  std::size_t kept = 0;  // Length of dump up to the last row with text.
  for (int row = 1; row <= last_text_row; ++row) {
    const std::string_view text = row_text(row);
    const std::size_t last = text.find_last_not_of(blank);
    if (last != std::string_view::npos) dump.append(text.substr(0, last + 1));
    dump += '\n';
    if (last != std::string_view::npos) kept = dump.size();
  }
  dump.resize(kept);
  return dump;
}

void Screen::put(char c) {
  cells_[index(row_, column_)] = c;
  if (column_ == columns) {
    line_end();
  } else {
    ++column_;
  }
}

void Screen::scroll_text_rows() {
  const auto first = cells_.begin();
  const auto text_end = first + last_text_row * columns;
  std::copy(first + columns, text_end, first);
  std::fill(text_end - columns, text_end, blank);
}

}  // namespace vuvudava
