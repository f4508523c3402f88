#include "output/index_writer.h"

#include <array>
#include <cstdlib>

namespace vuvudava {

namespace {

constexpr std::size_t index_digits = 6;

}  // namespace

void IndexWriter::write_index_line(std::span<const std::uint8_t> entry) {
  // The record number is the entry's last two bytes, low byte first.
  const std::size_t size = entry.size();
  const auto number =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(entry[size - 1] << 8 | entry[size - 2]));
  // Written without sign; a 16-bit magnitude has at most 5 digits.
  std::uint32_t rest = static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(number)));
  std::array<std::uint8_t, index_digits> digits;
  for (std::size_t i = index_digits; i-- > 0;) {
    digits[i] = static_cast<std::uint8_t>('0' + rest % 10);
    rest /= 10;
  }
  file_.write(digits);
  file_.write_line_end();
  ++lines_written_;
}

void write_index_from_memory(IndexWriter& index, std::span<const std::uint8_t> entries,
                             std::size_t entry_length,
                             std::span<const std::uint16_t> order_positions,
                             FailureLocation& location) {
  std::uint32_t position = 0;
  for (const std::uint16_t entry_index : order_positions) {
    location.item = ++position;
    index.write_index_line(
        entries.subspan(static_cast<std::size_t>(entry_index - 1) * entry_length, entry_length));
  }
}

}  // namespace vuvudava
