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
#include "output/window_writer.h"

namespace vuvudava {

namespace {

// The bytes of a window record beyond the record itself: its slot and a
// second one for sorting.
constexpr std::uint64_t order_bytes_per_record = 2 * sizeof(RecordSlot);

// Windows smaller than this are put in file order by comparison.
constexpr std::size_t radix_sort_threshold = 4096;

// The widest digit of the radix sort: its counts stay in the fastest cache.
constexpr unsigned widest_digit = 12;

// Puts slots in ascending record order, by digits from the lowest, as few as
// the highest record number needs; scratch is as large. Returns the sorted
// slots, which are in one of the two.
std::span<RecordSlot> sort_by_record(std::span<RecordSlot> slots, std::span<RecordSlot> scratch) {
  if (slots.size() < radix_sort_threshold) {
    std::sort(slots.begin(), slots.end(),
              [](const RecordSlot& a, const RecordSlot& b) { return a.record < b.record; });
    return slots;
  }
  std::uint32_t highest = 0;
  for (const RecordSlot& slot : slots) highest = std::max(highest, slot.record);
  const auto bits = static_cast<unsigned>(std::bit_width(highest));
  const unsigned passes = (bits + widest_digit - 1) / widest_digit;
  const unsigned digit_bits = (bits + passes - 1) / passes;
  const std::uint32_t mask = (std::uint32_t{1} << digit_bits) - 1;
  std::vector<std::size_t> places(std::size_t{1} << digit_bits);
  std::span<RecordSlot> from = slots;
  std::span<RecordSlot> to = scratch.first(slots.size());
  for (unsigned shift = 0; shift < bits; shift += digit_bits) {
    std::fill(places.begin(), places.end(), 0);
    for (const RecordSlot& slot : from) ++places[(slot.record >> shift) & mask];
    std::size_t place = 0;
    for (std::size_t& count : places) place += std::exchange(count, place);
    for (const RecordSlot& slot : from) to[places[(slot.record >> shift) & mask]++] = slot;
    std::swap(from, to);
  }
  return from;
}

// A buffer of count record slots.
std::span<RecordSlot> slots_of(FileBytes& bytes, std::size_t count) {
  return {reinterpret_cast<RecordSlot*>(bytes.data()), count};
}

}  // namespace

std::uint64_t write_sorted_records(IndexReader& index, HostFile& input,
                                   const SortedRecordsSettings& settings, SequentialOutput& out) {
  const auto length = static_cast<std::uint64_t>(settings.record_length);
  const auto memory = static_cast<std::uint64_t>(std::max<std::int64_t>(settings.window_memory, 0));
  // One window when every record fits; otherwise two, each of half the
  // records' memory.
  const std::uint64_t in_one = memory / (length + order_bytes_per_record);
  const std::uint64_t fitting =
      settings.most_records <= in_one ? in_one : memory / (2 * length + order_bytes_per_record);
  const auto window = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(std::min(fitting, settings.most_records), 1, UINT32_MAX));

  WorkerPool pool(settings.threads);
  SharedGathering gathering(input, settings.record_length, pool);
  // Slots are read and written all over while they are sorted, as the
  // records are while they are gathered.
  FileBytes slot_bytes = allocate_window_buffer(window * sizeof(RecordSlot), input);
  FileBytes scratch_bytes = allocate_window_buffer(window * sizeof(RecordSlot), input);
  const std::span<RecordSlot> slots = slots_of(slot_bytes, window);
  const std::span<RecordSlot> scratch = slots_of(scratch_bytes, window);
  // The windows' records, taken in turn; the writer goes before them.
  std::array<FileBytes, 2> records;
  WindowWriter writer(out);
  std::uint64_t written = 0;
  // The last index line read.
  std::uint32_t item = 0;
  try {
    bool more = true;
    for (std::size_t number = 0; more; ++number) {
      std::size_t count = 0;
      while (count < window) {
        const std::optional<std::uint64_t> record = index.next();
        if (!record) {
          more = false;
          break;
        }
        item = static_cast<std::uint32_t>(index.line_count());
        slots[count] = {static_cast<std::uint32_t>(*record), static_cast<std::uint32_t>(count)};
        ++count;
      }
      if (count == 0) break;
      const auto bytes = static_cast<std::size_t>(count * length);
      FileBytes& buffer = records[number % 2];
      // The window written from this buffer before is done with it.
      writer.wait_for(1);
      // The first window is the largest; a later one is never larger.
      if (buffer.size() < bytes) buffer = allocate_window_buffer(bytes, input);
      const std::span<std::uint8_t> gathered(buffer.data(), bytes);
      gathering.gather(sort_by_record(slots.first(count), scratch), gathered);
      writer.hand_over(gathered, item);
      written += count;
    }
    writer.wait_for(0);
  } catch (...) {
    // The writing of an earlier window that failed failed first.
    if (writer.failed()) writer.wait_for(0);
    rethrow_at_item(item);
  }
  return written;
}

}  // namespace vuvudava
