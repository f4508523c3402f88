// The safe points: a noted signal turned into an Interruption, the system
// calls that stop while armed, and those of a clean-up that never do.

#include "job/interruption.h"

#include "job/terminal_signals.h"

namespace vuvudava {

void stop_if_interrupted() {
  if (const int signal_number = interrupt_signal(); signal_number != 0) {
    throw Interruption(signal_number);
  }
}

int InterruptibleSystemCalls::check(SystemCall call, std::string_view, int) {
  if (!armed_.load(std::memory_order_relaxed)) return 0;
  switch (call) {
    case SystemCall::open:
    case SystemCall::read:
    case SystemCall::pread:
    // Moving past a block read from the cache, in the turn of its read.
    case SystemCall::lseek:
    case SystemCall::write:
    case SystemCall::ftruncate:
    case SystemCall::fchmod:
    case SystemCall::rename:
    case SystemCall::renameat2:
    case SystemCall::linkat:
    case SystemCall::fsync:
      stop_if_interrupted();
      return 0;
    default:
      // What a clean-up uses (close, unlink, stat) never stops. A rename
      // that puts an earlier index back happens once the calls are disarmed.
      // Nor does a lock: between making a lock file and locking it a job
      // must not stop, since only the holder of the lock may remove the file
      // again. A lock that another job holds is waited for (--wait) in pauses
      // between tries, where the job stops instead.
      return 0;
  }
}

std::span<const std::uint8_t> InterruptibleSort::next_records() {
  stop_if_interrupted();
  return records_.next_records();
}

void InterruptibleSort::start_round() {
  stop_if_interrupted();
  shared_->start_round();
}

void InterruptibleSort::show_spill_start() {
  stop_if_interrupted();
  listener_.show_spill_start();
}

void InterruptibleSort::show_spill_end() {
  stop_if_interrupted();
  listener_.show_spill_end();
}

void InterruptibleSort::show_merge_start() {
  stop_if_interrupted();
  listener_.show_merge_start();
}

void InterruptibleSort::show_count_message(std::int64_t entry_count) {
  listener_.show_count_message(entry_count);
}

}  // namespace vuvudava
