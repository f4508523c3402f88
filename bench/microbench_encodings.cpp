// Micro-benchmarks of the numeric key encodings, run once per key field of
// every record the scan accepts.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "keys/encodings.h"

namespace {

using vuvudava::BinaryKeyEncoder;
using vuvudava::ByteOrder;
using vuvudava::encode_float_key;
using vuvudava::encode_integer_key;
using vuvudava::encode_number_text_key;
using vuvudava::KeyType;

// Fields of one shape, cycled through so that no single value is measured.
template <std::size_t Width>
std::vector<std::array<std::uint8_t, Width>> float_fields() {
  // The count must stay 256, because the timed loops pick a field with "& 255".
  std::vector<std::array<std::uint8_t, Width>> fields(256);
  std::uint32_t seed = 12345;
  for (auto& field : fields) {
    for (auto& byte : field) {
      // Unsigned arithmetic wraps at 32 bits, and the fixed start gives the same bytes in every
      // run. Bits 16 to 23 are kept because the low bits of such a generator repeat after few
      // steps. The first step gives 3554416254, whose kept byte is 220.
      seed = seed * 1103515245u + 12345u;
      byte = static_cast<std::uint8_t>(seed >> 16);
    }
  }
  fields[0][Width - 1] = 0;  // one zero among them
  return fields;
}

void BM_encode_integer_key(benchmark::State& state) {
  std::vector<std::array<std::uint8_t, 2>> fields(256);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Only the low 16 bits of the product are kept. The multiplier is odd, so the 256 values all
    // differ: i = 1 gives 0x79B1, stored as B1 then 79.
    const auto value = static_cast<std::uint16_t>(i * 2654435761u);
    fields[i] = {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
  }
  std::array<std::uint8_t, 2> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division, which would add to the measured time.
    encode_integer_key(fields[i++ & 255], out);
    // Nothing else reads the result, so without this the compiler could drop the encoding.
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_encode_integer_key);

template <std::size_t Width>
void BM_encode_float_key(benchmark::State& state) {
  // Built before the loop, so that making the fields is not timed.
  const auto fields = float_fields<Width>();
  std::array<std::uint8_t, Width> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    encode_float_key(fields[i++ & 255], out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_encode_float_key<4>)->Name("BM_encode_float_key/single");
BENCHMARK(BM_encode_float_key<8>)->Name("BM_encode_float_key/double");

// Number text fields of 8 bytes as the benchmark jobs hold them.
void BM_encode_number_text_key(benchmark::State& state) {
  constexpr std::array<std::string_view, 8> fields = {
      "  -123.45", " 9999.99", "    0.00", "   -0.07",
      " 4711.00",  "-9999.99", "   12.50", "  314.16",
  };
  std::array<std::uint8_t, 8> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string_view text = fields[i++ & 7];
    // Views the characters as unsigned bytes in place, so no copy is timed.
    encode_number_text_key(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_encode_number_text_key);

// The binary types ("<i4", ">f8", ...), as the entry builder calls them: one
// encoder chosen per key, the descending flip included.
void BM_encode_binary_key(benchmark::State& state, KeyType type, std::size_t size, ByteOrder order,
                          bool descending) {
  // Eight bytes cover the widest size registered below; the narrower cases share the same fields.
  const auto fields = float_fields<8>();
  // Built once outside the loop, so the timing covers encoding alone.
  const BinaryKeyEncoder encoder(type, size, order, descending);
  std::array<std::uint8_t, 8> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    // The raw pointers carry no length, so a size above 8 would need larger fields and a larger
    // out.
    encoder.encode(fields[i++ & 255].data(), out.data());
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
// The arguments after the case name are the type, size, byte order and descending flag.
BENCHMARK_CAPTURE(BM_encode_binary_key, i2_little, KeyType::signed_binary, 2,
                  ByteOrder::little_endian, false);
BENCHMARK_CAPTURE(BM_encode_binary_key, i4_little, KeyType::signed_binary, 4,
                  ByteOrder::little_endian, false);
BENCHMARK_CAPTURE(BM_encode_binary_key, u4_big_descending, KeyType::unsigned_binary, 4,
                  ByteOrder::big_endian, true);
BENCHMARK_CAPTURE(BM_encode_binary_key, f4_little, KeyType::ieee_float, 4, ByteOrder::little_endian,
                  false);
BENCHMARK_CAPTURE(BM_encode_binary_key, f8_little, KeyType::ieee_float, 8, ByteOrder::little_endian,
                  false);
// Differs from f8_little in both byte order and direction, so a gap between the two cannot be put
// down to one of them.
BENCHMARK_CAPTURE(BM_encode_binary_key, f8_big_descending, KeyType::ieee_float, 8,
                  ByteOrder::big_endian, true);

}  // namespace
