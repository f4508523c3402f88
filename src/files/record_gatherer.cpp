// The gathering of wanted records into reads: a gap of up to 16 KiB is read
// through rather than skipped, and a record on its own goes straight to its
// place.

#include "files/record_gatherer.h"

#include <algorithm>
#include <cstring>

namespace vuvudava {

namespace {

// Bytes between two wanted records that are read rather than skipped: a read
// of its own costs about as much as copying this many bytes more.
constexpr std::uint64_t gap_read_through = 16 * 1024;

}  // namespace

RecordGatherer::RecordGatherer(HostFile& file, std::int32_t record_length, std::size_t block_bytes)
    : file_(file), record_length_(static_cast<std::size_t>(record_length)) {
  block_ = allocate_file_buffer(std::max(block_bytes, record_length_), file_);
}

void RecordGatherer::read_padded(std::uint64_t offset, std::span<std::uint8_t> out) {
  const std::size_t got = file_.read_at(offset, out);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::uint8_t{0});
}

void RecordGatherer::gather(std::span<const WantedRecord> wanted, std::span<std::uint8_t> out) {
  const std::uint64_t length = record_length_;
  auto start_of = [length](const WantedRecord& r) {
    return (std::uint64_t{r.record} - 1) * length;
  };
  auto place_of = [&](const WantedRecord& r) {
    return out.subspan(static_cast<std::size_t>(r.place) * record_length_, record_length_);
  };
  for (std::size_t first = 0; first < wanted.size();) {
    const std::uint64_t start = start_of(wanted[first]);
    std::uint64_t end = start + length;
    std::size_t last = first + 1;
    // The records that follow closely and fit one block with the first.
    for (; last < wanted.size(); ++last) {
      const std::uint64_t next = start_of(wanted[last]);
      if (next - end > gap_read_through || next + length - start > block_.size()) break;
      end = next + length;
    }
    if (last == first + 1) {
      read_padded(start, place_of(wanted[first]));
    } else {
      const std::span<std::uint8_t> block(block_.data(), static_cast<std::size_t>(end - start));
      read_padded(start, block);
      for (std::size_t i = first; i < last; ++i) {
        std::memcpy(place_of(wanted[i]).data(),
                    block.data() + static_cast<std::size_t>(start_of(wanted[i]) - start),
                    record_length_);
      }
    }
    first = last;
  }
}

}  // namespace vuvudava
