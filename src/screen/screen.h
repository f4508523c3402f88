// Screen: the 25-row, 80-column text screen the job writes its messages on,
// kept in memory with its cursor, rows 1 to 24 scrolling as one.

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vuvudava {

// The text screen the job writes on: 25 rows of 80 columns, counted from 1,
// with a cursor that marks where the next character goes. Normal output uses
// rows 1 to 24; scrolling never touches row 25. Every change bumps version(),
// so a display can tell cheaply whether there is anything new to show.
class Screen {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;
  // The last row of normal output; a line end here scrolls rows 1..24.
  static constexpr int last_text_row = 24;

  // A blank screen with the cursor at row 1, column 1.
  Screen();

  // All rows blank, cursor to row 1, column 1.
  void clear_screen();

  // Cursor to the given place. Throws Failure(illegal_function_call) when the
  // place is off the screen.
  void move_cursor(int row, int column);

  // Blanks up to the column, so that the cursor stands on it; when the cursor
  // is already past it, first a line end. Throws Failure(illegal_function_call)
  // for a column off the screen.
  void tab_to_column(int column);

  // The characters, one column each; after column 80 the cursor goes on as at
  // a line end.
  void print_text(std::string_view text);

  // A sign position (blank for >= 0, "-" otherwise), the decimal digits
  // without leading zeros, then one blank.
  void print_number(std::int64_t number);

  // Cursor to column 1 of the next line. From row 24 (or row 25) rows 1..24
  // scroll up one line instead, and the cursor goes to row 24.
  void line_end();

  // The character at a place; rows 1..25, columns 1..80.
  char cell(int row, int column) const { return cells_[index(row, column)]; }

  // The 80 characters of a row (1..25); valid until the next change.
  std::string_view row_text(int row) const {
    return std::string_view(&cells_[index(row, 1)], columns);
  }

  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }

  // Grows with every change of the cells or the cursor.
  std::uint64_t version() const { return version_; }

  // Rows 1..24 as text lines without trailing blanks, each ending in "\n";
  // the empty rows at the end are left out.
  std::string text_dump() const;

 private:
  static std::size_t index(int row, int column) {
    return static_cast<std::size_t>(row - 1) * columns + static_cast<std::size_t>(column - 1);
  }
  void put(char c);
  void scroll_text_rows();

  std::array<char, rows * columns> cells_;
  int row_ = 1;
  int column_ = 1;
  std::uint64_t version_ = 0;
};

}  // namespace vuvudava
