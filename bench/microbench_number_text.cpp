// Micro-benchmarks of number text conversion, which every N key field and
// every integer item of the control file goes through.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "numbers/number_text.h"

namespace {

struct NumberTextCase {
  const char* name;
  std::string_view text;
};

constexpr std::array<NumberTextCase, 7> cases = {{
    {"small_integer", "12"},
    {"money", "  -123.45"},
    {"blanks_only", "        "},
    {"many_digits", "3.14159265358979323846"},
    {"exponent", "-1.2345E-12"},
    {"large_exponent", "6.02D+23"},
    {"hexadecimal", "&H7FFF"},
}};

// One benchmark per case, named after it.
const bool registered = [] {
  for (const NumberTextCase& number : cases) {
    const std::string_view text = number.text;
    benchmark::RegisterBenchmark((std::string("BM_convert_number_text/") + number.name).c_str(),
                                 [text](benchmark::State& state) {
                                   for (auto _ : state) {
                                     benchmark::DoNotOptimize(vuvudava::convert_number_text(text));
                                   }
                                   state.SetItemsProcessed(state.iterations());
                                 });
  }
  return true;
}();

}  // namespace
