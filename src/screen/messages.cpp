// The text, row and column of every message, and the status line whose texts
// cover each other.

#include "screen/messages.h"

namespace vuvudava {

namespace {

constexpr std::string_view banner_text = "V U V U D A V A";
constexpr int banner_column = 33;

constexpr int scan_row = 5;
constexpr int scan_header_column = 5;
constexpr std::string_view scan_header_text = "SORTING THROUGH RECORD NUMBER:";
constexpr int progress_count_column = 36;

// The status line. The padded texts are as long as each other and longer than
// the spill start text, so each covers whatever stood there before.
constexpr int status_row = 7;
constexpr int status_column = 5;
constexpr std::string_view spill_start_text = "WRITING TO TEMPORARY MERGE FILE.";
constexpr std::string_view spill_end_text = "RESUMING SORT                    ";
constexpr std::string_view merge_start_text = "MERGING                          ";
constexpr std::string_view count_message_text = "RECORDS SORTED. NOW WRITING INDEX FILE.";

void show_status(Screen& screen, std::string_view text) {
  screen.move_cursor(status_row, status_column);
  screen.print_text(text);
}

}  // namespace

void show_message(Screen& screen, MessageKind kind, std::int64_t number, std::string_view text) {
  switch (kind) {
    case MessageKind::banner:
      screen.clear_screen();
      screen.tab_to_column(banner_column);
      screen.print_text(banner_text);
      break;
    case MessageKind::control_file_message:
      screen.print_text(text);
      break;
    case MessageKind::failure_report:
      screen.line_end();
      screen.print_text(text);
      break;
    case MessageKind::scan_header:
      screen.move_cursor(scan_row, scan_header_column);
      screen.print_text(scan_header_text);
      break;
    case MessageKind::progress_count:
      screen.move_cursor(scan_row, progress_count_column);
      screen.print_number(number);
      break;
    case MessageKind::spill_start:
      show_status(screen, spill_start_text);
      break;
    case MessageKind::spill_end:
      show_status(screen, spill_end_text);
      break;
    case MessageKind::merge_start:
      show_status(screen, merge_start_text);
      break;
    case MessageKind::count_message:
      screen.move_cursor(status_row, status_column);
      screen.print_number(number);
      screen.print_text(count_message_text);
      break;
  }
  screen.line_end();
}

void end_of_program(Screen& screen) {
  screen.line_end();
}

}  // namespace vuvudava
