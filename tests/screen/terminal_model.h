/*
 * Turns a byte stream into a grid of cells, a cursor, its visibility and the last colour
 * parameters, which a test then reads back. The play loop hands each escape sequence to a parser
 * and writes other printable bytes at the cursor. State carries over between calls, so output can
 * be played in pieces, as long as no escape sequence is split. Failures are recorded in the
 * running test.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace vuvudava::testing {

// Plays back the bytes a Display writes, as a terminal of 25 x 80 would show
// them. Knows only the sequences the display may use; anything else, and text
// that runs past column 80, is a test failure.
class TerminalModel {
 public:
  // The array has no initial values of its own, so the cells need this fill before they are read.
  TerminalModel() { cells_.fill(' '); }

  void play(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      // Where char is signed, bytes from 0x80 up are negative. The cast below keeps them from
      // counting as control bytes.
      const char c = bytes[at];
      if (c == '\x1b') {
        at = play_sequence(bytes, at);
      } else if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
        ADD_FAILURE() << "control byte " << static_cast<int>(c) << " at offset " << at;
        ++at;
      } else {
        put(c);
        ++at;
      }
    }
  }

  // The view points into cells_, so it follows later changes and must not outlive the model.
  std::string_view row_text(int row) const {
    return std::string_view(&cells_[static_cast<std::size_t>(row - 1) * Screen::columns],
                            Screen::columns);
  }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  // Parameters of the last colour setting, e.g. "0;37;40".
  const std::string& colours() const { return colours_; }

 private:
  // Takes the offset of the escape byte and returns where play goes on. That is past the escape
  // even after a failure, so the loop always advances.
  std::size_t play_sequence(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      ADD_FAILURE() << "escape without '[' at offset " << at;
      return at + 1;
    }
    std::size_t end = at + 2;
    while (end < bytes.size() &&
           (bytes[end] == '?' || bytes[end] == ';' || (bytes[end] >= '0' && bytes[end] <= '9'))) {
      ++end;
    }
    if (end >= bytes.size()) {
      ADD_FAILURE() << "unfinished escape sequence at offset " << at;
      return end;
    }
    const std::string parameters(bytes.substr(at + 2, end - at - 2));
    switch (bytes[end]) {
      case 'H':
        move_to(parameters);
        break;
      case 'J':
        EXPECT_EQ(parameters, "2");
        cells_.fill(' ');
        break;
      case 'K':
        EXPECT_EQ(parameters, "");
        for (int column = column_; column <= Screen::columns; ++column) cell(row_, column) = ' ';
        break;
      case 'm':
        colours_ = parameters;
        break;
      case 'h':
      case 'l':
        EXPECT_EQ(parameters, "?25");
        cursor_visible_ = bytes[end] == 'h';
        break;
      default:
        ADD_FAILURE() << "unknown escape sequence ending in '" << bytes[end] << "'";
    }
    return end + 1;
  }

  // Returns void because ASSERT_NE leaves the function with a plain return. Empty parameters mean
  // row 1, column 1.
  void move_to(const std::string& parameters) {
    row_ = 1;
    column_ = 1;
    if (parameters.empty()) return;
    const std::size_t separator = parameters.find(';');
    ASSERT_NE(separator, std::string::npos) << "cursor address " << parameters;
    row_ = std::stoi(parameters.substr(0, separator));
    column_ = std::stoi(parameters.substr(separator + 1));
    EXPECT_TRUE(row_ >= 1 && row_ <= Screen::rows && column_ >= 1 && column_ <= Screen::columns)
        << "cursor address " << parameters;
  }

  void put(char c) {
    // Column 81 is the normal state after column 80 is written; only a further character there
    // fails.
    if (column_ > Screen::columns) {
      ADD_FAILURE() << "text past column 80 on row " << row_;
      return;
    }
    cell(row_, column_) = c;
    ++column_;
  }

  // Row and column count from 1 and must lie on the screen: row 2, column 1 is index 80.
  char& cell(int row, int column) {
    return cells_[static_cast<std::size_t>(row - 1) * Screen::columns +
                  static_cast<std::size_t>(column - 1)];
  }

  std::array<char, Screen::rows * Screen::columns> cells_;
  int row_ = 1;
  int column_ = 1;
  bool cursor_visible_ = true;
  std::string colours_;
};

}  // namespace vuvudava::testing
