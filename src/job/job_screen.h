/*
 * Turns the events of the scan and the sort into screen messages. Each listener override only
 * picks a message kind, and the progress count adds its record number; show then puts the message
 * on the screen and refreshes the display, in that order.
 */
#pragma once

#include <cstdint>

#include "job/display.h"
#include "job/messages.h"
#include "job/screen.h"
#include "keys/record_scan.h"
#include "ordering/sort_listener.h"

namespace vuvudava {

// Shows the phases' messages on the screen and keeps the display up to date.
class JobScreen final : public ScanListener, public SortListener {
 public:
  JobScreen(Screen& screen, Display& display) : screen_(screen), display_(display) {}

  void show(MessageKind kind, std::int32_t number = 0, std::string_view text = {}) {
    show_message(screen_, kind, number, text);
    display_.refresh();
  }

  void show_scan_header() override { show(MessageKind::scan_header); }
  void show_progress_count(std::int32_t record_number) override {
    show(MessageKind::progress_count, record_number);
  }
  void show_spill_start() override { show(MessageKind::spill_start); }
  void show_spill_end() override { show(MessageKind::spill_end); }
  void show_merge_start() override { show(MessageKind::merge_start); }

 private:
  // Both are held by reference, so they must outlive this object.
  Screen& screen_;
  Display& display_;
};

}  // namespace vuvudava
