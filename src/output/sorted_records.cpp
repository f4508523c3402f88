// The windows of the sorted file: record numbers put in file order by a radix
// sort, their records gathered in few reads, and the window written in index
// order.

#include "output/sorted_records.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "files/file_buffer.h"
#include "files/record_gatherer.h"

namespace vuvudava {

namespace {

// The bytes of a window record beyond the record itself: its wanted record
// and a second one for sorting.
constexpr std::uint64_t order_bytes_per_record = 2 * sizeof(WantedRecord);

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

}  // namespace

std::uint64_t write_sorted_records(IndexReader& index, HostFile& input,
                                   const SortedRecordsSettings& settings, SequentialOutput& out) {
  const auto length = static_cast<std::uint64_t>(settings.record_length);
  const std::uint64_t fitting =
      static_cast<std::uint64_t>(std::max<std::int64_t>(settings.window_memory, 0)) /
      (length + order_bytes_per_record);
  const auto window = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(std::min(fitting, settings.most_records), 1, UINT32_MAX));

  RecordGatherer gatherer(input, settings.record_length);
  // The wanted records are read and written all over while they are sorted, as the
  // records are while they are gathered.
  FileBytes wanted_bytes = allocate_window_buffer(window * sizeof(WantedRecord), input);
  FileBytes scratch_bytes = allocate_window_buffer(window * sizeof(WantedRecord), input);
  const std::span<WantedRecord> wanted = wanted_records_of(wanted_bytes, window);
  const std::span<WantedRecord> scratch = wanted_records_of(scratch_bytes, window);
  FileBytes records;
  std::uint64_t written = 0;
  // The last index line read.
  std::uint32_t item = 0;
  try {
    for (bool more = true; more;) {
      std::size_t count = 0;
      while (count < window) {
        const std::optional<std::uint64_t> number = index.next();
        if (!number) {
          more = false;
          break;
        }
        item = static_cast<std::uint32_t>(index.line_count());
        wanted[count] = {static_cast<std::uint32_t>(*number), static_cast<std::uint32_t>(count)};
        ++count;
      }
      if (count == 0) break;
      const auto bytes = static_cast<std::size_t>(count * length);
      // The first window is the largest; a later one is never larger.
      if (records.size() < bytes) records = allocate_window_buffer(bytes, input);
      gatherer.gather(sort_by_record(wanted.first(count), scratch),
                      std::span(records.data(), bytes));
      out.write(std::span(records.data(), bytes));
      written += count;
    }
  } catch (...) {
    rethrow_at_item(item);
  }
  return written;
}

}  // namespace vuvudava
