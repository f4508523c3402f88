#include "output/sorted_records.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "fileio/file_buffer.h"
#include "fileio/record_gatherer.h"

namespace vuvudava {

namespace {

// The bytes of a window record beyond the record itself: its slot and a
// second one for sorting.
constexpr std::uint64_t order_bytes_per_record = 2 * sizeof(RecordSlot);

// Windows smaller than this are put in file order by comparison.
constexpr std::size_t radix_sort_threshold = 4096;

constexpr unsigned digit_bits = 11;
constexpr std::uint32_t digit_mask = (1u << digit_bits) - 1;

// Puts slots in ascending record order, by digits of 11 bits from the lowest
// (a digit that all records share is passed over); scratch is as large.
void sort_by_record(std::vector<RecordSlot>& slots, std::vector<RecordSlot>& scratch) {
  if (slots.size() < radix_sort_threshold) {
    std::sort(slots.begin(), slots.end(),
              [](const RecordSlot& a, const RecordSlot& b) { return a.record < b.record; });
    return;
  }
  scratch.resize(slots.size());
  for (unsigned shift = 0; shift < 32; shift += digit_bits) {
    std::array<std::size_t, digit_mask + 1> places{};
    for (const RecordSlot& slot : slots) ++places[(slot.record >> shift) & digit_mask];
    if (std::find(places.begin(), places.end(), slots.size()) != places.end()) continue;
    std::size_t place = 0;
    for (std::size_t& count : places) place += std::exchange(count, place);
    for (const RecordSlot& slot : slots) scratch[places[(slot.record >> shift) & digit_mask]++] = slot;
    slots.swap(scratch);
  }
}

}  // namespace

std::uint64_t write_sorted_records(IndexReader& index, HostFile& input,
                                   const SortedRecordsSettings& settings, SequentialOutput& out,
                                   FailureLocation& location) {
  const auto length = static_cast<std::uint64_t>(settings.record_length);
  const std::uint64_t fitting =
      static_cast<std::uint64_t>(std::max<std::int64_t>(settings.window_memory, 0)) /
      (length + order_bytes_per_record);
  const auto window = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(std::min(fitting, settings.most_records), 1, UINT32_MAX));

  RecordGatherer gatherer(input, settings.record_length);
  std::vector<RecordSlot> slots;
  std::vector<RecordSlot> scratch;
  slots.reserve(window);
  FileBytes records;
  std::uint64_t written = 0;
  for (bool more = true; more;) {
    slots.clear();
    while (slots.size() < window) {
      const std::optional<std::uint64_t> number = index.next();
      if (!number) {
        more = false;
        break;
      }
      location.item = static_cast<std::uint32_t>(index.line_count());
      slots.push_back({static_cast<std::uint32_t>(*number), static_cast<std::uint32_t>(slots.size())});
    }
    if (slots.empty()) break;
    const auto bytes = static_cast<std::size_t>(slots.size() * length);
    if (records.size() < bytes) records = allocate_file_buffer(bytes, input);
    sort_by_record(slots, scratch);
    gatherer.gather(slots, std::span(records.data(), bytes));
    out.write(std::span(records.data(), bytes));
    written += slots.size();
  }
  return written;
}

}  // namespace vuvudava
