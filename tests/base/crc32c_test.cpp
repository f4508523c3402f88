/*
 * Checks the CRC-32C code against fixed values and then checks its implementations against each
 * other. Each entry of crc32c_ways() is called with a running checksum as its second argument, 0
 * to begin. The second test takes crc32c_portable() as its reference over pseudo-random data.
 */
#include "base/crc32c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vuvudava {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// The published check values of CRC-32C, every way the processor has.
TEST(Crc32c, KnownValues) {
  Bytes rising(32);
  std::iota(rising.begin(), rising.end(), std::uint8_t{0});
  const Bytes falling(rising.rbegin(), rising.rend());
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t crc;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0x00000000u},
      {"123456789", bytes_of("123456789"), 0xE3069283u},
      {"32 zero bytes", Bytes(32, 0x00), 0x8A9136AAu},
      {"32 bytes 0xFF", Bytes(32, 0xFF), 0x62A8AB43u},
      {"0 to 31", rising, 0x46DD794Eu},
      {"31 to 0", falling, 0x113FDB5Cu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crc32c(c.bytes), c.crc) << c.name;
    for (const Crc32cWay& way : crc32c_ways()) {
      EXPECT_EQ(way.crc(c.bytes, 0), c.crc) << c.name << ", " << way.name;
    }
  }
}

// Every way gives the portable value at any length from any alignment, whole
// or in two parts, and for a changed byte, or a zeroed end, another value.
TEST(Crc32c, EveryWayAgreesAtEveryLengthAndAlignment) {
  // The fixed seed makes a failing length, start and cut come back on the next run with the same
  // ways.
  std::mt19937 random(20);
  Bytes data(40000);
  for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random());
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 1100; ++length) lengths.push_back(length);
  // The longest run still fits at the largest start: 7 + 39990 = 39997 of the 40000 bytes.
  for (const std::size_t length : {3583u, 3584u, 3585u, 16384u, 39990u}) lengths.push_back(length);
  for (const Crc32cWay& way : crc32c_ways()) {
    SCOPED_TRACE(way.name);
    for (const std::size_t length : lengths) {
      const std::size_t start = random() % 8;
      const std::span<const std::uint8_t> bytes(data.data() + start, length);
      const std::uint32_t crc = crc32c_portable(bytes);
      ASSERT_EQ(way.crc(bytes, 0), crc) << length << " bytes from " << start;
      // The cut stays below the length, so changed[cut] exists below; a cut of 0 makes the first
      // part empty.
      const std::size_t cut = length == 0 ? 0 : random() % length;
      // The checksum of the first part seeds the second: 10 bytes cut at 3 are summed as 3, then
      // 7.
      ASSERT_EQ(way.crc(bytes.subspan(cut), way.crc(bytes.first(cut), 0)), crc)
          << length << " bytes cut at " << cut;
      if (length == 0) continue;
      Bytes changed(bytes.begin(), bytes.end());
      changed[cut] ^= 0x01;
      ASSERT_NE(way.crc(changed, 0), crc) << length << " bytes, byte " << cut << " changed";
      std::fill(changed.begin() + static_cast<std::ptrdiff_t>(cut), changed.end(), std::uint8_t{0});
      // A tail that was already zero leaves the bytes as they were, and the checksum rightly
      // equal, so that case is passed over.
      if (changed != Bytes(bytes.begin(), bytes.end())) {
        ASSERT_NE(way.crc(changed, 0), crc) << length << " bytes, zero from byte " << cut;
      }
    }
  }
  RecordProperty("ways", std::to_string(crc32c_ways().size()));
}

}  // namespace
}  // namespace vuvudava
