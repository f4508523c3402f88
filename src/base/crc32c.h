// The CRC-32C of a stretch of bytes, computed the fastest way this processor
// has, and every way it has, for holding them against each other.

#pragma once

// The CRC-32C checksum (Castagnoli polynomial, reflected, as iSCSI and ext4
// use it), for telling whether bytes read back are those written.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace vuvudava {

// The CRC-32C of bytes that follow bytes whose CRC-32C is crc (0 for none):
// crc32c(b, crc32c(a)) is the CRC-32C of a followed by b. Goes the fastest way
// the processor has (chosen once, at the first call): on x86-64 its CRC
// instruction, and for longer stretches its carry-less multiplication, 16 or
// 64 bytes at a time; otherwise crc32c_portable. All give the same values.
std::uint32_t crc32c(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The same in plain C++, eight bytes at a time through tables.
std::uint32_t crc32c_portable(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// Every way crc32c can go on this processor, the portable one first and the
// one it goes last: for holding them against each other.
struct Crc32cWay {
  std::string_view name;
  std::function<std::uint32_t(std::span<const std::uint8_t>, std::uint32_t)> crc;
};
std::vector<Crc32cWay> crc32c_ways();

}  // namespace vuvudava
