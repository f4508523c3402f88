// The pieces of a window handed out to the threads in record order, each
// thread taking the next as it is done with one.

#include "files/shared_gathering.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace vuvudava {

SharedGathering::SharedGathering(HostFile& file, std::int32_t record_length, WorkerPool& pool)
    : pool_(pool),
      piece_records_(std::max<std::size_t>(
          1, piece_bytes / static_cast<std::size_t>(std::max(record_length, 1)))) {
  gatherers_.reserve(pool.threads());
  for (unsigned i = 0; i < pool.threads(); ++i) gatherers_.emplace_back(file, record_length);
}

void SharedGathering::gather(std::span<const WantedRecord> wanted, std::span<std::uint8_t> out) {
  const std::size_t pieces = (wanted.size() + piece_records_ - 1) / piece_records_;
  if (pieces <= 1) {
    gatherers_.front().gather(wanted, out);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> lowest_failed{pieces};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  // Each part is a gatherer's, taking pieces in turn; a window of few pieces
  // pays for fewer threads.
  const WorkSize size{pieces, 1};
  const std::size_t parts = size.threads_paid(gatherers_.size());
  pool_.run_on_each(parts, [&](std::size_t part) {
    RecordGatherer& gatherer = gatherers_[part];
    for (;;) {
      const std::size_t piece = next.fetch_add(1, std::memory_order_relaxed);
      // A piece above one that failed is not needed: only the lowest is reported.
      if (piece >= pieces || piece > lowest_failed.load(std::memory_order_relaxed)) return;
      const std::size_t first = piece * piece_records_;
      try {
        gatherer.gather(wanted.subspan(first, std::min(piece_records_, wanted.size() - first)),
                        out);
      } catch (...) {
        const std::lock_guard lock(failure_mutex);
        if (piece < lowest_failed.load(std::memory_order_relaxed)) {
          lowest_failed.store(piece, std::memory_order_relaxed);
          failure = std::current_exception();
        }
      }
    }
  });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vuvudava
