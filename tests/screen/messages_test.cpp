/*
 * These tests pin down where each message lands on a Screen and where it leaves the cursor. They
 * call show_message and end_of_program directly, with no Display, and read the result back as
 * rows, single cells or the text dump. Some messages have fixed places, such as the status texts
 * on row 7, while control file messages and failure reports start from the cursor, so the order of
 * calls decides their row. Rows and columns count from 1.
 */
#include "screen/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/screen.h"

namespace vuvudava {
namespace {

constexpr std::string_view banner = "V U V U D A V A";

// A row as it should read: text from a column, blanks around it.
std::string row_with(int column, std::string_view text) {
  // Columns count from 1, so column 33 needs 32 blanks. With the banner that makes 47 characters,
  // and the resize pads the row to full width. Blanks at the end of the text make no difference to
  // the result.
  std::string row = std::string(static_cast<std::size_t>(column - 1), ' ') + std::string(text);
  row.resize(Screen::columns, ' ');
  return row;
}

// A screen as the job leaves it after the banner.
class MessagesTest : public ::testing::Test {
 protected:
  // Every test body thus starts with the banner on row 1 and the cursor at row 2, column 1.
  MessagesTest() { show_message(screen_, MessageKind::banner); }

  void expect_cursor(int row, int column) {
    EXPECT_EQ(screen_.cursor_row(), row);
    EXPECT_EQ(screen_.cursor_column(), column);
  }

  Screen screen_;
};

TEST_F(MessagesTest, BannerStandsOnRow1FromColumn33) {
  EXPECT_EQ(screen_.row_text(1), row_with(33, banner));
  // The cells on both sides of the text, 32 and 48, must be blank, which fixes its width at 15.
  EXPECT_EQ(screen_.cell(1, 32), ' ');
  EXPECT_EQ(screen_.cell(1, 33), 'V');
  EXPECT_EQ(screen_.cell(1, 47), 'A');
  EXPECT_EQ(screen_.cell(1, 48), ' ');
  expect_cursor(2, 1);
}

TEST_F(MessagesTest, BannerClearsWhatWasOnTheScreen) {
  show_message(screen_, MessageKind::scan_header);
  show_message(screen_, MessageKind::spill_start);
  show_message(screen_, MessageKind::banner);
  // The dump ends after the banner, so rows 5 and 7 must have been wiped.
  EXPECT_EQ(screen_.text_dump(), std::string(32, ' ') + std::string(banner) + "\n");
  expect_cursor(2, 1);
}

TEST_F(MessagesTest, EachPhaseMessageStandsAtItsPlace) {
  struct Case {
    MessageKind kind;
    std::int32_t number;
    int row;
    int column;
    std::string_view text;
  };
  // The count carries a blank on each side: for 10, column 36 is blank, the digits stand in 37 and
  // 38, and 39 is blank. The number is 0 for messages that show none.
  const std::vector<Case> cases = {
      {MessageKind::scan_header, 0, 5, 5, "SORTING THROUGH RECORD NUMBER:"},
      {MessageKind::progress_count, 10, 5, 36, " 10 "},
      {MessageKind::progress_count, 0, 5, 36, " 0 "},
      {MessageKind::spill_start, 0, 7, 5, "WRITING TO TEMPORARY MERGE FILE."},
      {MessageKind::spill_end, 0, 7, 5, "RESUMING SORT                    "},
      {MessageKind::merge_start, 0, 7, 5, "MERGING                          "},
      {MessageKind::count_message, 123, 7, 5, " 123 RECORDS SORTED. NOW WRITING INDEX FILE."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // A fresh screen for each case, without banner or header, shows that these places do not
    // depend on earlier messages.
    Screen screen;
    show_message(screen, c.kind, c.number);
    for (int row = 1; row <= Screen::rows; ++row) {
      // Comparing all rows also catches a message that writes outside its own row.
      EXPECT_EQ(screen.row_text(row), row == c.row ? row_with(c.column, c.text) : row_with(1, ""))
          << "row " << row;
    }
    // Every message ends with a line end.
    EXPECT_EQ(screen.cursor_row(), c.row + 1);
    EXPECT_EQ(screen.cursor_column(), 1);
  }
}

TEST_F(MessagesTest, FailedControlFileCheckLeavesItsMessageBelowTheBanner) {
  show_message(screen_, MessageKind::control_file_message, 0, "BAD RECORD LENGTH.");
  end_of_program(screen_);
  EXPECT_EQ(screen_.row_text(1), row_with(33, banner));
  EXPECT_EQ(screen_.row_text(2), row_with(1, "BAD RECORD LENGTH."));
  EXPECT_EQ(screen_.text_dump(),
            std::string(32, ' ') + std::string(banner) + "\nBAD RECORD LENGTH.\n");
  // The banner leaves the cursor on row 2, the message moves it to row 3 and the program end to
  // row 4.
  expect_cursor(4, 1);
}

// Starting from row 2, the report skips that row, writes on row 3 and leaves the cursor on row 4;
// the program end then moves it to row 5.
TEST_F(MessagesTest, FailureReportLeavesAnEmptyRowBeforeItsMessage) {
  show_message(screen_, MessageKind::failure_report, 0, "File not found at address 0000:0000");
  EXPECT_EQ(screen_.row_text(2), row_with(1, ""));
  EXPECT_EQ(screen_.row_text(3), row_with(1, "File not found at address 0000:0000"));
  expect_cursor(4, 1);
  end_of_program(screen_);
  expect_cursor(5, 1);
}

TEST_F(MessagesTest, FailureReportDuringTheScanGoesBelowTheStatusLine) {
  show_message(screen_, MessageKind::scan_header);
  show_message(screen_, MessageKind::progress_count, 3);
  show_message(screen_, MessageKind::failure_report, 0, "Disk full at address 0000:0000");
  // The header ends with its colon in column 34. Column 35 stays blank and the count brings its
  // own blank in 36, hence two blanks before the 3.
  EXPECT_EQ(screen_.row_text(5), row_with(5, "SORTING THROUGH RECORD NUMBER:  3"));
  // The count left the cursor on row 6, which becomes the empty row, so the report lands on row 7.
  EXPECT_EQ(screen_.row_text(7), row_with(1, "Disk full at address 0000:0000"));
}

TEST_F(MessagesTest, ProgressCountFollowsTheScanHeader) {
  show_message(screen_, MessageKind::scan_header);
  // Each count is written over the one before, from the same column. The step from 9 to 10 adds a
  // digit to the right and leaves the first digit in column 37.
  for (std::int32_t record = 1; record <= 10; ++record) {
    show_message(screen_, MessageKind::progress_count, record);
  }
  EXPECT_EQ(screen_.row_text(5), row_with(1, "    SORTING THROUGH RECORD NUMBER:  10"));
  EXPECT_EQ(screen_.cell(5, 34), ':');
  EXPECT_EQ(screen_.cell(5, 35), ' ');
  EXPECT_EQ(screen_.cell(5, 36), ' ');
  EXPECT_EQ(screen_.cell(5, 37), '1');
  EXPECT_EQ(screen_.cell(5, 38), '0');
  EXPECT_EQ(screen_.cell(5, 39), ' ');
  expect_cursor(6, 1);
}

// The texts share row 7 and differ in length. If RESUMING SORT, 13 characters, were written
// without trailing blanks over the 32 of the spill message, the tail "MPORARY MERGE FILE." would
// remain.
TEST_F(MessagesTest, StatusMessagesCoverEachOtherCompletely) {
  // The turns of a job that spills twice and then merges.
  struct Step {
    MessageKind kind;
    std::string_view shown;
  };
  const std::vector<Step> steps = {
      {MessageKind::spill_start, "WRITING TO TEMPORARY MERGE FILE."},
      {MessageKind::spill_end, "RESUMING SORT"},
      {MessageKind::spill_start, "WRITING TO TEMPORARY MERGE FILE."},
      {MessageKind::spill_end, "RESUMING SORT"},
      {MessageKind::merge_start, "MERGING"},
  };
  show_message(screen_, MessageKind::scan_header);
  for (const Step& step : steps) {
    show_message(screen_, step.kind);
    EXPECT_EQ(screen_.row_text(7), row_with(5, step.shown)) << step.shown;
  }
}

TEST_F(MessagesTest, JobWithoutSpillEndsWithTheCountMessage) {
  show_message(screen_, MessageKind::scan_header);
  for (std::int32_t record = 1; record <= 123; ++record) {
    show_message(screen_, MessageKind::progress_count, record);
  }
  show_message(screen_, MessageKind::count_message, 123);
  end_of_program(screen_);
  // The dump drops blanks at the end of a row and empty rows after the last text, but keeps empty
  // rows in between as bare line ends. Five blanks precede the last 123: four up to column 5 and
  // one from the message itself.
  EXPECT_EQ(screen_.text_dump(), std::string(32, ' ') + std::string(banner) +
                                     "\n"
                                     "\n"
                                     "\n"
                                     "\n"
                                     "    SORTING THROUGH RECORD NUMBER:  123\n"
                                     "\n"
                                     "     123 RECORDS SORTED. NOW WRITING INDEX FILE.\n");
  // The count message on row 7 leaves the cursor on row 8, and the program end moves it to row 9.
  expect_cursor(9, 1);
}

}  // namespace
}  // namespace vuvudava
