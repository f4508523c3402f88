#include "output/index_writer.h"

#include <array>
#include <cstdlib>

namespace vuvudava {

namespace {

constexpr std::size_t index_digits = 6;

// "00" .. "99": two digits of a line at a time.
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

}  // namespace

void IndexWriter::write_index_line(std::span<const std::uint8_t> entry) {
  // The record number is the entry's last two bytes, low byte first.
  const std::size_t size = entry.size();
  const auto number =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(entry[size - 1] << 8 | entry[size - 2]));
  // Written without sign; a 16-bit magnitude has at most 5 digits, so the
  // first of the six is always 0.
  const auto magnitude = static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(number)));
  const std::uint32_t low = magnitude % 10000;
  std::array<std::uint8_t, index_digits + 2> line;
  line[0] = '0';
  line[1] = static_cast<std::uint8_t>('0' + magnitude / 10000);
  line[2] = static_cast<std::uint8_t>(digit_pairs[2 * (low / 100)]);
  line[3] = static_cast<std::uint8_t>(digit_pairs[2 * (low / 100) + 1]);
  line[4] = static_cast<std::uint8_t>(digit_pairs[2 * (low % 100)]);
  line[5] = static_cast<std::uint8_t>(digit_pairs[2 * (low % 100) + 1]);
  // The digits and CR LF go out in one write.
  line[6] = 0x0D;
  line[7] = 0x0A;
  file_.write(line);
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
