// Micro-benchmarks of building one sort entry, run once for every record the
// scan accepts: a key of each kind alone, and a typical mixed table.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "keys/entry_builder.h"
#include "keys/key_table.h"

namespace {

using vuvudava::ByteOrder;
using vuvudava::EntryBuilder;
using vuvudava::KeyField;
using vuvudava::KeyTable;
using vuvudava::KeyType;

constexpr std::int32_t record_length = 64;

KeyTable table_of(const std::vector<KeyField>& keys, bool descending) {
  KeyTable table;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    table.keys.push_back(keys[k]);
    table.order_string[k] = descending ? 'D' : 'A';
    table.total_key_length =
        static_cast<std::int16_t>(table.total_key_length + encoded_length(keys[k]));
  }
  return table;
}

// 256 records of random bytes, cycled through so that no single value is measured.
std::vector<std::uint8_t> random_records() {
  std::vector<std::uint8_t> records(256 * record_length);
  std::uint32_t seed = 4711;
  for (std::uint8_t& byte : records) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  return records;
}

void BM_build_entry(benchmark::State& state, std::vector<KeyField> keys, bool descending) {
  const EntryBuilder builder(table_of(keys, descending), record_length);
  const std::vector<std::uint8_t> records = random_records();
  std::vector<std::uint8_t> entry(builder.entry_length());
  std::uint16_t r = 0;
  for (auto _ : state) {
    const std::size_t at = static_cast<std::size_t>(r & 255) * record_length;
    builder.build_entry({records.data() + at, record_length}, ++r, entry);
    benchmark::DoNotOptimize(entry.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_build_entry, I, {{5, 2, KeyType::integer}}, false);
BENCHMARK_CAPTURE(BM_build_entry, i4_little, {{5, 4, KeyType::signed_binary}}, false);
BENCHMARK_CAPTURE(BM_build_entry, u2_big_descending,
                  {{5, 2, KeyType::unsigned_binary, ByteOrder::big_endian}}, true);
BENCHMARK_CAPTURE(BM_build_entry, O_8, {{5, 8, KeyType::binary_float}}, false);
// The keys of the benchmark jobs: 10 characters, an I key and 8 bytes of number text.
BENCHMARK_CAPTURE(BM_build_entry, C_I_N,
                  {{1, 10, KeyType::characters},
                   {11, 2, KeyType::integer},
                   {13, 8, KeyType::number_text}},
                  false);
BENCHMARK_CAPTURE(BM_build_entry, f8_little, {{5, 8, KeyType::ieee_float}}, false);
BENCHMARK_CAPTURE(BM_build_entry, f8_big_descending,
                  {{5, 8, KeyType::ieee_float, ByteOrder::big_endian}}, true);
// The README's numpy record: a 20-byte name, then <i2, <f8 and <u4.
BENCHMARK_CAPTURE(BM_build_entry, numpy_record,
                  {{1, 20, KeyType::characters},
                   {21, 2, KeyType::signed_binary},
                   {23, 8, KeyType::ieee_float},
                   {31, 4, KeyType::unsigned_binary}},
                  false);

}  // namespace
