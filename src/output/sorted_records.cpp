// The windows of the sorted file: record numbers put in file order by a radix
// sort, their records gathered in few reads on every thread, and the window
// written in index order while the next is gathered.

#include "output/sorted_records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/worker_pool.h"
#include "files/file_buffer.h"
#include "files/record_gatherer.h"
#include "files/shared_gathering.h"
#include "output/window_stage.h"

namespace vuvudava {

namespace {

// The bytes of a window record beyond the record itself: its wanted record
// and a second one for sorting.
constexpr std::uint64_t order_bytes_per_record = 2 * sizeof(WantedRecord);

// The pieces a window is written in: the output starts each one's writeback
// as it goes.
constexpr std::size_t write_piece_bytes = std::size_t{8} << 20;

// Windows smaller than this are put in file order by comparison.
constexpr std::size_t radix_sort_threshold = 4096;

// The widest digit of the radix sort: its counts stay in the fastest cache.
constexpr unsigned widest_digit = 12;

// Puts wanted records in ascending record order, by digits from the lowest, as few as
// the highest record number needs; scratch is as large. Returns the sorted
// records, which are in one of the two.
std::span<WantedRecord> sort_by_record(std::span<WantedRecord> wanted,
                                       std::span<WantedRecord> scratch) {
  if (wanted.size() < radix_sort_threshold) {
    std::sort(wanted.begin(), wanted.end(),
              [](const WantedRecord& a, const WantedRecord& b) { return a.record < b.record; });
    return wanted;
  }
  std::uint32_t highest = 0;
  for (const WantedRecord& one : wanted) highest = std::max(highest, one.record);
  const auto bits = static_cast<unsigned>(std::bit_width(highest));
  const unsigned passes = (bits + widest_digit - 1) / widest_digit;
  const unsigned digit_bits = (bits + passes - 1) / passes;
  const std::uint32_t mask = (std::uint32_t{1} << digit_bits) - 1;
  std::vector<std::size_t> places(std::size_t{1} << digit_bits);
  std::span<WantedRecord> from = wanted;
  std::span<WantedRecord> to = scratch.first(wanted.size());
  for (unsigned shift = 0; shift < bits; shift += digit_bits) {
    std::fill(places.begin(), places.end(), 0);
    for (const WantedRecord& one : from) ++places[(one.record >> shift) & mask];
    std::size_t place = 0;
    for (std::size_t& count : places) place += std::exchange(count, place);
    for (const WantedRecord& one : from) to[places[(one.record >> shift) & mask]++] = one;
    std::swap(from, to);
  }
  return from;
}

// A buffer of count wanted records.
std::span<WantedRecord> wanted_records_of(FileBytes& bytes, std::size_t count) {
  return {reinterpret_cast<WantedRecord*>(bytes.data()), count};
}

// What one window holds on its way: its wanted records (and their scratch)
// in index order, then in file order, filled by the reading of the index and
// read by the gathering; and its records, filled by the gathering and read by the
// writing. Each part is one step's from the window's hand-over to it until
// it is done, and the next window of the buffers waits for that.
struct WindowBuffers {
  FileBytes wanted_bytes;
  FileBytes scratch_bytes;
  std::span<const WantedRecord> by_record;
  std::uint32_t last_line = 0;
  FileBytes records;
  std::size_t record_bytes = 0;
};

}  // namespace

std::uint64_t write_sorted_records(IndexReader& index, HostFile& input,
                                   const SortedRecordsSettings& settings, SequentialOutput& out) {
  const auto length = static_cast<std::uint64_t>(settings.record_length);
  const auto memory = static_cast<std::uint64_t>(std::max<std::int64_t>(settings.window_memory, 0));
  // One window when every record fits; otherwise two, each of half the
  // memory: one is read from the index while the other is gathered, and its
  // records are gathered while the other's are written.
  const std::uint64_t in_one = memory / (length + order_bytes_per_record);
  const bool two_windows = settings.most_records > in_one;
  const std::uint64_t fitting =
      two_windows ? memory / (2 * (length + order_bytes_per_record)) : in_one;
  const auto window = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(std::min(fitting, settings.most_records), 1, UINT32_MAX));
  // Of two windows, the first few are smaller (an eighth, an eighth, a
  // quarter, a half), so that the writing starts soon after the index is
  // read back; together they are one window, and the rest are whole.
  auto records_in = [&](std::uint64_t number) -> std::size_t {
    constexpr std::array<unsigned, 4> starting_shifts = {3, 3, 2, 1};
    if (!two_windows || number >= starting_shifts.size()) return window;
    return std::max<std::size_t>(1, window >> starting_shifts[number]);
  };

  WorkerPool pool(settings.threads);
  SharedGathering gathering(input, settings.record_length, pool);
  // The windows' buffers, taken in turn; the stages go before them.
  std::array<WindowBuffers, 2> windows;
  WindowStage writing([&](std::uint64_t number) {
    const WindowBuffers& buffers = windows[number % 2];
    for (std::size_t at = 0; at < buffers.record_bytes; at += write_piece_bytes) {
      out.write(std::span(buffers.records.data() + at,
                          std::min(write_piece_bytes, buffers.record_bytes - at)));
    }
  });
  WindowStage gathering_records([&](std::uint64_t number) {
    WindowBuffers& buffers = windows[number % 2];
    // The window written from these records before is done with them.
    writing.wait_for(1);
    buffers.record_bytes = static_cast<std::size_t>(buffers.by_record.size() * length);
    // Records are reached all over while they are gathered; the pages of a
    // whole window are only taken as the windows come to need them.
    if (buffers.records.empty()) {
      buffers.records = allocate_window_buffer(static_cast<std::size_t>(window * length), input);
    }
    gathering.gather(buffers.by_record, std::span(buffers.records.data(), buffers.record_bytes));
    writing.hand_over(number, buffers.last_line);
  });
  std::uint64_t written = 0;
  // The last index line read.
  std::uint32_t item = 0;
  try {
    bool more = true;
    for (std::uint64_t number = 0; more; ++number) {
      WindowBuffers& buffers = windows[number % 2];
      // The window gathered from these wanted records before is done with
      // them.
      gathering_records.wait_for(1);
      if (buffers.wanted_bytes.empty()) {
        buffers.wanted_bytes = allocate_window_buffer(window * sizeof(WantedRecord), input);
        buffers.scratch_bytes = allocate_window_buffer(window * sizeof(WantedRecord), input);
      }
      const std::span<WantedRecord> wanted_records =
          wanted_records_of(buffers.wanted_bytes, window);
      const std::size_t in_this_window = records_in(number);
      std::size_t count = 0;
      while (count < in_this_window) {
        const std::optional<std::uint64_t> record = index.next();
        if (!record) {
          more = false;
          break;
        }
        item = static_cast<std::uint32_t>(index.line_count());
        wanted_records[count] = {static_cast<std::uint32_t>(*record),
                                 static_cast<std::uint32_t>(count)};
        ++count;
      }
      if (count == 0) break;
      buffers.by_record = sort_by_record(wanted_records.first(count),
                                         wanted_records_of(buffers.scratch_bytes, window));
      buffers.last_line = item;
      gathering_records.hand_over(number, item);
      written += count;
    }
    gathering_records.wait_for(0);
    writing.wait_for(0);
  } catch (...) {
    // A failure of an earlier window comes first: a window's writing fails
    // before the gathering of the next, which fails before the reading of the
    // one after.
    const bool gathering_failed = gathering_records.failed();
    if (writing.failed()) writing.wait_for(0);
    if (gathering_failed) gathering_records.wait_for(0);
    rethrow_at_item(item);
  }
  return written;
}

}  // namespace vuvudava
