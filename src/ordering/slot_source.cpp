// The read of a run of slots from the work file, then their check against the
// checksums of what was written.

#include "ordering/slot_source.h"

namespace vuvudava {

void RecordFileSlots::read_slots(std::int32_t first, std::int32_t count,
                                 std::span<std::uint8_t> out) {
  file_.read_records(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count), out);
  written_.check(file_.host_file(), first, count, out,
                 static_cast<std::size_t>(file_.record_length()));
}

}  // namespace vuvudava
