// JobScreen: the scan's and the ordering's messages put on the screen and the
// display kept up to date, the progress count shown only every 64th time
// with the same screens as showing every count.

#pragma once

#include <cstdint>

#include "ordering/sort_listener.h"
#include "scan/record_scan.h"
#include "screen/display.h"
#include "screen/messages.h"
#include "screen/screen.h"

namespace vuvudava {

// Shows the phases' messages on the screen and keeps the display up to date.
//
// The progress count comes for every tenth record, millions of times in a
// large job; it is put on the screen only every progress_batch counts, and
// before any other message or the program end, so that the screen a message
// finds, and the final screen, are exactly those of showing every count: a
// count only grows, and each one covers the one before.
class JobScreen final : public ScanListener, public SortListener {
 public:
  static constexpr int progress_batch = 64;

  JobScreen(Screen& screen, Display& display) : screen_(screen), display_(display) {}

  void show(MessageKind kind, std::int64_t number = 0, std::string_view text = {}) {
    show_pending_progress();
    show_message(screen_, kind, number, text);
    display_.refresh();
  }

  // The screen part of the program end, after the last count.
  void end_of_program() {
    show_pending_progress();
    vuvudava::end_of_program(screen_);
  }

  void show_scan_header() override { show(MessageKind::scan_header); }
  void show_progress_count(std::int64_t record_number) override {
    pending_progress_ = record_number;
    if (++counts_pending_ == progress_batch) show_pending_progress();
  }
  void show_spill_start() override { show(MessageKind::spill_start); }
  void show_spill_end() override { show(MessageKind::spill_end); }
  void show_merge_start() override { show(MessageKind::merge_start); }
  void show_count_message(std::int64_t entry_count) override {
    show(MessageKind::count_message, entry_count);
  }

 private:
  void show_pending_progress() {
    if (counts_pending_ == 0) return;
    counts_pending_ = 0;
    show_message(screen_, MessageKind::progress_count, pending_progress_);
    display_.refresh();
  }

  Screen& screen_;
  Display& display_;
  std::int64_t pending_progress_ = 0;
  int counts_pending_ = 0;
};

}  // namespace vuvudava
