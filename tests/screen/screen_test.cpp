/*
 * Drives a Screen through its printing, cursor and clearing calls and compares the cells, cursor
 * and version that result. Each test builds its own Screen, so the tests share no state and can
 * run in any order. Places count from 1, on 25 rows of 80 columns. Rows 1 to 24 scroll together,
 * while row 25 stays put. Labelled rows make a scroll visible as a shift of labels, and expected
 * rows are built at full width so that stray characters show up too.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/failure.h"

namespace vuvudava {
namespace {

std::string blanks(std::size_t count) {
  return std::string(count, ' ');
}

// A row as it should read: text from a column, blanks around it.
std::string row_with(int column, std::string_view text) {
  // The column must be at least 1, since column - 1 is cast to an unsigned size. Column 75 gives
  // 74 blanks, and six characters then fill the row exactly.
  std::string row = blanks(static_cast<std::size_t>(column - 1)) + std::string(text);
  // Pads short text to the full width. Text running past column 80 would be cut here, not wrapped
  // as the screen does it.
  row.resize(Screen::columns, ' ');
  return row;
}

void expect_cursor(const Screen& screen, int row, int column) {
  EXPECT_EQ(screen.cursor_row(), row);
  EXPECT_EQ(screen.cursor_column(), column);
}

// Every row of the screen starts with a label of its number, "R1" to "R25".
void label_rows(Screen& screen) {
  // Each row is addressed directly, because a line end on row 24 would scroll away labels already
  // printed.
  for (int row = 1; row <= Screen::rows; ++row) {
    screen.move_cursor(row, 1);
    screen.print_text("R" + std::to_string(row));
  }
}

TEST(ScreenTest, StartsBlankAndClearScreenBlanksAllRows) {
  Screen screen;
  for (int row = 1; row <= Screen::rows; ++row) EXPECT_EQ(screen.row_text(row), blanks(80));
  expect_cursor(screen, 1, 1);

  // The labels also leave the cursor at row 25, column 4, so clear_screen has to blank row 25 and
  // bring the cursor home.
  label_rows(screen);
  screen.clear_screen();
  for (int row = 1; row <= Screen::rows; ++row) EXPECT_EQ(screen.row_text(row), blanks(80)) << row;
  expect_cursor(screen, 1, 1);
}

TEST(ScreenTest, PrintTextWritesOneColumnPerCharacterAtTheCursor) {
  Screen screen;
  screen.move_cursor(3, 10);
  screen.print_text("ABC");
  EXPECT_EQ(screen.cell(3, 9), ' ');
  EXPECT_EQ(screen.cell(3, 10), 'A');
  EXPECT_EQ(screen.cell(3, 12), 'C');
  EXPECT_EQ(screen.cell(3, 13), ' ');
  expect_cursor(screen, 3, 13);
  // No move comes between the two calls: D lands in column 13 because print_text carries on where
  // it left the cursor.
  screen.print_text("D");
  EXPECT_EQ(screen.row_text(3), row_with(10, "ABCD"));
}

TEST(ScreenTest, TextWrapsToTheNextLineAfterColumn80) {
  Screen screen;
  screen.move_cursor(3, 75);
  // A to F take columns 75 to 80 of row 3. G and H go to row 4, which leaves the cursor in column
  // 3.
  screen.print_text("ABCDEFGH");
  EXPECT_EQ(screen.row_text(3), row_with(75, "ABCDEF"));
  EXPECT_EQ(screen.row_text(4), row_with(1, "GH"));
  expect_cursor(screen, 4, 3);

  // Writing column 80 already moves the cursor on.
  screen.move_cursor(10, 80);
  screen.print_text("X");
  EXPECT_EQ(screen.cell(10, 80), 'X');
  expect_cursor(screen, 11, 1);
}

TEST(ScreenTest, WrapOnRow24ScrollsLikeALineEnd) {
  Screen screen;
  label_rows(screen);
  screen.move_cursor(24, 79);
  // A and B fill columns 79 and 80 of row 24. The wrap then scrolls them to row 23, behind the old
  // label R24, and C starts the fresh row 24.
  screen.print_text("ABC");
  EXPECT_EQ(screen.row_text(1), row_with(1, "R2"));
  EXPECT_EQ(screen.row_text(23), row_with(1, "R24").substr(0, 78) + "AB");
  EXPECT_EQ(screen.row_text(24), row_with(1, "C"));
  EXPECT_EQ(screen.row_text(25), row_with(1, "R25"));
  expect_cursor(screen, 24, 2);
}

TEST(ScreenTest, LineEndMovesToColumn1OfTheNextRow) {
  Screen screen;
  screen.move_cursor(6, 40);
  screen.print_text("X");
  screen.line_end();
  expect_cursor(screen, 7, 1);
  EXPECT_EQ(screen.row_text(6), row_with(40, "X"));
  EXPECT_EQ(screen.row_text(7), blanks(80));
}

TEST(ScreenTest, LineEndOnRow24ScrollsRows1To24AndLeavesRow25Alone) {
  Screen screen;
  label_rows(screen);
  screen.move_cursor(24, 30);
  screen.line_end();
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(screen.row_text(row), row_with(1, "R" + std::to_string(row + 1))) << row;
  }
  EXPECT_EQ(screen.row_text(24), blanks(80));
  EXPECT_EQ(screen.row_text(25), row_with(1, "R25"));
  expect_cursor(screen, 24, 1);
}

TEST(ScreenTest, ManyLinesNeverReachRow25) {
  Screen screen;
  for (int line = 1; line <= 30; ++line) {
    screen.print_text("LINE " + std::to_string(line));
    screen.line_end();
  }
  // Lines 8..30 stand on rows 1..23; the cursor waits on row 24.
  EXPECT_EQ(screen.row_text(1), row_with(1, "LINE 8"));
  EXPECT_EQ(screen.row_text(23), row_with(1, "LINE 30"));
  EXPECT_EQ(screen.row_text(24), blanks(80));
  EXPECT_EQ(screen.row_text(25), blanks(80));
  expect_cursor(screen, 24, 1);
}

TEST(ScreenTest, TabToColumnWritesBlanksUpToTheColumn) {
  struct Case {
    const char* name;
    int start_row;
    int start_column;
    int tab_column;
    int end_row;
    // Columns of the end row that are blank afterwards, first and last.
    int first_blank;
    // The range 0 to -1 is empty: no column meets both bounds, so the whole row must still hold x.
    int last_blank;
  };
  const std::vector<Case> cases = {
      {"before the column", 3, 10, 33, 3, 10, 32},
      {"on the column", 3, 33, 33, 3, 0, -1},
      {"past the column", 3, 40, 33, 4, 1, 32},
      // The line end scrolls, so row 24 is a fresh blank row.
      {"past the column on row 24", 24, 40, 33, 24, 1, 79},
      {"from column 1", 3, 1, 80, 3, 1, 79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    for (int row = 1; row <= Screen::rows; ++row) {
      screen.move_cursor(row, 1);
      // Only 79 characters, because filling column 80 would wrap, and on row 24 would scroll the
      // rows already filled.
      screen.print_text(std::string(79, 'x'));
    }
    screen.move_cursor(c.start_row, c.start_column);
    // From column 40 to tab column 33 the call ends the line first, then blanks columns 1 to 32 of
    // the next row.
    screen.tab_to_column(c.tab_column);
    expect_cursor(screen, c.end_row, c.tab_column);
    // Column 80 is left out, as the filler never reaches it.
    for (int column = 1; column < 80; ++column) {
      const bool blanked = column >= c.first_blank && column <= c.last_blank;
      EXPECT_EQ(screen.cell(c.end_row, column), blanked ? ' ' : 'x') << "column " << column;
    }
  }
}

TEST(ScreenTest, PrintNumberHasSignDigitsAndATrailingBlank) {
  struct Case {
    std::int32_t number;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, " 0 "},
      {-5, "-5 "},
      {123, " 123 "},
      {10, " 10 "},
      {std::numeric_limits<std::int32_t>::max(), " 2147483647 "},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Screen screen;
    // Text in the way, to see that the trailing blank is written.
    screen.print_text(std::string(20, 'x'));
    screen.move_cursor(1, 1);
    screen.print_number(c.number);
    // The number's text covers the start of the 20 filler characters: " 0 " takes 3, so 17 x
    // remain and the cursor stands in column 4.
    const std::string expected =
        std::string(c.text) + std::string(20 - std::string(c.text).size(), 'x');
    EXPECT_EQ(screen.row_text(1), row_with(1, expected));
    expect_cursor(screen, 1, static_cast<int>(std::string_view(c.text).size()) + 1);
  }
}

TEST(ScreenTest, PlacesOffTheScreenAreRefused) {
  struct Place {
    int row;
    int column;
  };
  Screen screen;
  // One step beyond each edge, then a negative row.
  for (const Place place : std::vector<Place>{{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-3, 5}}) {
    SCOPED_TRACE(std::to_string(place.row) + "," + std::to_string(place.column));
    try {
      screen.move_cursor(place.row, place.column);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::illegal_function_call);
    }
  }
  for (const int column : {0, 81}) {
    SCOPED_TRACE(column);
    EXPECT_THROW(screen.tab_to_column(column), Failure);
  }
  // The refused calls must leave the cursor where it was. The far corner, row 25 included, is
  // still a valid place.
  expect_cursor(screen, 1, 1);
  screen.move_cursor(25, 80);
  expect_cursor(screen, 25, 80);
}

TEST(ScreenTest, EveryChangeBumpsTheVersion) {
  Screen screen;
  std::uint64_t last = screen.version();
  // Compares with the version after the previous step, so each call has to raise it by itself. A
  // rise of more than one passes too.
  const auto expect_bumped = [&](const char* what) {
    EXPECT_GT(screen.version(), last) << what;
    last = screen.version();
  };
  screen.print_text("A");
  expect_bumped("print text");
  screen.move_cursor(2, 2);
  expect_bumped("move cursor");
  screen.tab_to_column(10);
  expect_bumped("tab to column");
  screen.print_number(7);
  expect_bumped("print number");
  screen.line_end();
  expect_bumped("line end");
  screen.clear_screen();
  expect_bumped("clear screen");
}

TEST(ScreenTest, TextDumpTrimsRowsAndLeavesOutTrailingEmptyRowsAndRow25) {
  Screen screen;
  EXPECT_EQ(screen.text_dump(), "");

  screen.move_cursor(1, 3);
  screen.print_text("AB  ");
  screen.move_cursor(4, 1);
  screen.print_text("C");
  screen.move_cursor(25, 1);
  screen.print_text("BOTTOM");
  // Rows 2 and 3 are empty but stand before text, so each keeps its line end. Leading blanks stay
  // as well.
  EXPECT_EQ(screen.text_dump(), "  AB\n\n\nC\n");

  // A full row 23: the cursor wraps to row 24, which stays empty.
  screen.move_cursor(23, 1);
  screen.print_text(std::string(79, 'z') + "!");
  // The 18 extra line ends are the empty rows 5 to 22.
  EXPECT_EQ(screen.text_dump(),
            "  AB\n\n\nC\n" + std::string(18, '\n') + std::string(79, 'z') + "!\n");
}

}  // namespace
}  // namespace vuvudava
