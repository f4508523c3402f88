// make_bench_job: writes a sort job for benchmarking into a directory.
//
//   make_bench_job DIR --records N --record-length L [--seed S]
//                  [--deleted-percent P] [--text] [--layout three-keys|classic]
//
// Layout three-keys (the default):
// DIR/DATA.DAT holds N records of L bytes: bytes 1-10 a character key of
// upper-case letters, bytes 11-12 a 16-bit integer (low byte first), bytes
// 13-20 a number written as text ("  -123.45"), the rest filler. About P% of the
// records (default 1) are deleted (all bytes 0xFA); record N is the end record
// (all zero). DIR/TRAVU.DAT sorts by the characters ascending, the integer
// descending and the number ascending into BENCH.IDX, with the work drive A.
// With --text, DIR/TEXT.TXT lists the records that are sorted as tab-separated
// lines "CHARS<TAB>INTEGER<TAB>NUMBER<TAB>RECORD", so that
//   LC_ALL=C sort -t$'\t' -k1,1 -k2,2nr -k3,3g TEXT.TXT
// puts them in the job's order. No two records have the same three keys.
//
// The same seed gives the same keys and deletions for every record length, so
// jobs that differ only in their record length give the same index file.
// Prints one summary line: records=N record_length=L sorted=T deleted=D
// key_length=20.
//
// Layout classic, the usual sort-benchmark record: bytes 1-10 a key of random
// printable bytes (0x20..0x7E), the rest printable filler; no end record, and
// no deleted records unless --deleted-percent says so (default 0). N may be up
// to 4,294,967,295 (jobs past 32,767 records need --large). TRAVU.DAT sorts by
// the key ascending into BENCH.IDX; THREE.DAT (for --control) sorts the same
// records by three keys into THREE.IDX: bytes 1-10 as characters ascending,
// bytes 11-12 (two printable bytes) as a 16-bit integer descending, bytes
// 13-20 (a number from -9,999,999 to 9,999,999, right-aligned) as a number
// written as text ascending. With --text, TEXT.TXT holds each record to sort as a line
// of its own bytes, so that LC_ALL=C sort TEXT.TXT sorts the same bytes by the
// same key (keys of ten random bytes practically never repeat; where two did,
// the rest of the line would decide). Summary: records=N record_length=L
// sorted=T deleted=D key_length=10.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::int64_t max_records = 32767;
constexpr std::int64_t max_classic_records = 4294967295;
constexpr std::size_t classic_key_length = 10;
// The three keys of THREE.DAT reach byte 20.
constexpr std::size_t classic_three_keys_length = 20;
constexpr std::int64_t max_record_length = 32767;
constexpr std::size_t char_key_length = 10;
constexpr std::size_t number_key_length = 8;
// Bytes 1-20 hold the three keys; the rest is filler.
constexpr std::size_t keys_length = char_key_length + 2 + number_key_length;
constexpr int total_key_length = static_cast<int>(char_key_length) + 2 + 8;

// splitmix64: small, fast and the same on every platform (the standard
// distributions are not).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A value in 0 .. bound - 1 (bound >= 1); the bias is negligible here.
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }

 private:
  std::uint64_t state_;
};

struct Options {
  std::string directory;
  std::int64_t records = -1;
  std::int64_t record_length = -1;
  std::uint64_t seed = 1;
  double deleted_percent = -1.0;  // unset: 1 for three-keys, 0 for classic
  bool text = false;
  bool classic = false;
};

[[noreturn]] void fail(const std::string& problem) {
  std::fprintf(stderr, "make_bench_job: %s\n", problem.c_str());
  std::exit(1);
}

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(
      stderr,
      "make_bench_job: %s\n"
      "usage: make_bench_job DIR --records N --record-length L [--seed S]\n"
      "                      [--deleted-percent P] [--text] [--layout three-keys|classic]\n",
      problem.c_str());
  std::exit(2);
}

template <typename Number>
Number parse_number(std::string_view name, std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    usage(std::string(name) + " takes a number, not '" + std::string(text) + "'");
  }
  return value;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) usage(std::string(argument) + " needs a value");
      return argv[++i];
    };
    if (argument == "--records") {
      options.records = parse_number<std::int64_t>(argument, value());
    } else if (argument == "--record-length") {
      options.record_length = parse_number<std::int64_t>(argument, value());
    } else if (argument == "--seed") {
      options.seed = parse_number<std::uint64_t>(argument, value());
    } else if (argument == "--deleted-percent") {
      options.deleted_percent = parse_number<double>(argument, value());
    } else if (argument == "--text") {
      options.text = true;
    } else if (argument == "--layout") {
      const std::string_view layout = value();
      if (layout != "three-keys" && layout != "classic") {
        usage("--layout is three-keys or classic, not '" + std::string(layout) + "'");
      }
      options.classic = layout == "classic";
    } else if (!argument.empty() && argument[0] == '-') {
      usage("unknown option '" + std::string(argument) + "'");
    } else if (options.directory.empty()) {
      options.directory = std::string(argument);
    } else {
      usage("more than one directory given");
    }
  }
  if (options.directory.empty()) usage("no directory given");
  const std::int64_t most_records = options.classic ? max_classic_records : max_records;
  if (options.records < 1 || options.records > most_records) {
    usage("--records must be 1.." + std::to_string(most_records));
  }
  const auto least_length =
      static_cast<std::int64_t>(options.classic ? classic_three_keys_length : keys_length);
  if (options.record_length < least_length || options.record_length > max_record_length) {
    usage("--record-length must be " + std::to_string(least_length) + ".." +
          std::to_string(max_record_length));
  }
  if (options.deleted_percent < 0.0) options.deleted_percent = options.classic ? 0.0 : 1.0;
  if (!(options.deleted_percent >= 0.0 && options.deleted_percent <= 100.0)) {
    usage("--deleted-percent must be 0..100");
  }
  return options;
}

// An output file with a large buffer; every failure ends the program.
class Output {
 public:
  explicit Output(const std::filesystem::path& path) : path_(path.string()) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) fail("cannot create " + path_ + ": " + std::strerror(errno));
    buffer_ = std::make_unique<char[]>(buffer_size);
    std::setvbuf(file_, buffer_.get(), _IOFBF, buffer_size);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (file_ != nullptr) std::fclose(file_);
  }

  void write(const void* bytes, std::size_t size) {
    if (std::fwrite(bytes, 1, size, file_) != size) {
      fail("cannot write " + path_ + ": " + std::strerror(errno));
    }
  }
  void write(std::string_view text) { write(text.data(), text.size()); }

  void close() {
    const int result = std::fclose(file_);
    file_ = nullptr;
    if (result != 0) fail("cannot write " + path_ + ": " + std::strerror(errno));
  }

 private:
  static constexpr std::size_t buffer_size = 1 << 20;
  std::string path_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
};

// The distinct character keys the records draw from: about eight records share
// each, so the integer and number keys decide within a group.
std::vector<std::array<char, char_key_length>> make_char_keys(std::size_t count, Random& random) {
  std::vector<std::array<char, char_key_length>> keys;
  std::unordered_set<std::string> seen;
  keys.reserve(count);
  while (keys.size() < count) {
    std::array<char, char_key_length> key{};
    for (char& c : key) c = static_cast<char>('A' + random.below(26));
    if (seen.insert(std::string(key.data(), key.size())).second) keys.push_back(key);
  }
  return keys;
}

void write_control_file(const std::filesystem::path& path, std::int64_t record_length) {
  Output control(path);
  // Input, record length and index file; per key start, length, type and
  // order; 0 ends the keys; then the work drive and the print level.
  const std::string text = "DATA.DAT\r\n" + std::to_string(record_length) +
                           "\r\n"
                           "BENCH.IDX\r\n"
                           "1\r\n10\r\nC\r\nA\r\n"
                           "11\r\n2\r\nI\r\nD\r\n"
                           "13\r\n8\r\nN\r\nA\r\n"
                           "0\r\n"
                           "A\r\n"
                           "1\r\n";
  control.write(text);
  control.close();
}

// The classic layout: a 10-byte printable key per record, the rest filler.
void write_classic_job(const std::filesystem::path& directory, const Options& options) {
  const auto record_length = static_cast<std::size_t>(options.record_length);
  Random keys_random(options.seed);
  Random filler_random(options.seed ^ 0x5DEECE66DULL);
  constexpr std::size_t filler_offsets = 1 << 16;
  std::vector<char> filler(filler_offsets + record_length);
  for (char& c : filler) c = static_cast<char>(' ' + filler_random.below(95));

  Output data(directory / "DATA.DAT");
  std::unique_ptr<Output> text;
  if (options.text) text = std::make_unique<Output>(directory / "TEXT.TXT");
  const auto deleted_per_million = static_cast<std::uint64_t>(options.deleted_percent * 10000.0);
  std::vector<char> record(record_length);
  std::int64_t sorted = 0;
  std::int64_t deleted = 0;
  for (std::int64_t number = 1; number <= options.records; ++number) {
    if (deleted_per_million != 0 && keys_random.below(1000000) < deleted_per_million) {
      std::memset(record.data(), 0xFA, record_length);
      data.write(record.data(), record_length);
      ++deleted;
      continue;
    }
    // Ten printable bytes from two draws.
    std::uint64_t bits = keys_random.next();
    for (std::size_t i = 0; i < classic_key_length; ++i) {
      if (i == 5) bits = keys_random.next();
      record[i] = static_cast<char>(' ' + bits % 95);
      bits /= 95;
    }
    const std::size_t filler_offset = static_cast<std::size_t>(filler_random.below(filler_offsets));
    std::memcpy(record.data() + classic_key_length, filler.data() + filler_offset,
                record_length - classic_key_length);
    // Bytes 13-20 a number for THREE.DAT's third key, right-aligned; bytes
    // 11-12, its integer, stay two printable bytes of the filler.
    char number_text[16];
    std::snprintf(number_text, sizeof number_text, "%8lld",
                  static_cast<long long>(filler_random.below(20000000)) - 9999999);
    std::memcpy(record.data() + 12, number_text, 8);
    data.write(record.data(), record_length);
    ++sorted;
    if (text) {
      text->write(record.data(), record_length);
      text->write("\n");
    }
  }
  data.close();
  if (text) text->close();

  Output control(directory / "TRAVU.DAT");
  control.write("DATA.DAT\r\n" + std::to_string(options.record_length) +
                "\r\nBENCH.IDX\r\n1\r\n10\r\nC\r\nA\r\n0\r\nA\r\n1\r\n");
  control.close();
  Output three(directory / "THREE.DAT");
  three.write("DATA.DAT\r\n" + std::to_string(options.record_length) +
              "\r\nTHREE.IDX\r\n1\r\n10\r\nC\r\nA\r\n11\r\n2\r\nI\r\nD\r\n"
              "13\r\n8\r\nN\r\nA\r\n0\r\nA\r\n1\r\n");
  three.close();
  std::printf("records=%lld record_length=%lld sorted=%lld deleted=%lld key_length=%zu\n",
              static_cast<long long>(options.records),
              static_cast<long long>(options.record_length), static_cast<long long>(sorted),
              static_cast<long long>(deleted), classic_key_length);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  const std::filesystem::path directory(options.directory);
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) fail("cannot create " + options.directory + ": " + error.message());
  if (options.classic) {
    write_classic_job(directory, options);
    return 0;
  }

  const auto record_length = static_cast<std::size_t>(options.record_length);
  // Keys and deletions come from one stream, filler from another, so that the
  // record length does not change the keys.
  Random keys_random(options.seed);
  Random filler_random(options.seed ^ 0x5DEECE66DULL);

  const std::int64_t data_records = options.records - 1;
  const auto char_keys = make_char_keys(
      static_cast<std::size_t>(std::max<std::int64_t>(1, data_records / 8)), keys_random);

  // Printable filler, copied from a random offset of one pool per record.
  constexpr std::size_t filler_offsets = 1 << 16;
  std::vector<char> filler(filler_offsets + record_length);
  for (char& c : filler) c = static_cast<char>(' ' + filler_random.below(95));

  Output data(directory / "DATA.DAT");
  std::unique_ptr<Output> text;
  if (options.text) text = std::make_unique<Output>(directory / "TEXT.TXT");

  const auto deleted_per_million = static_cast<std::uint64_t>(options.deleted_percent * 10000.0);
  std::unordered_set<std::uint64_t> used_keys;
  std::vector<char> record(record_length);
  std::int64_t sorted = 0;
  std::int64_t deleted = 0;
  for (std::int64_t number = 1; number <= data_records; ++number) {
    if (keys_random.below(1000000) < deleted_per_million) {
      std::memset(record.data(), 0xFA, record_length);
      data.write(record.data(), record_length);
      ++deleted;
      continue;
    }
    // Draw until the three keys differ from every earlier record's, so that
    // the order never depends on record numbers.
    std::size_t group = 0;
    int integer = 0;
    std::int64_t cents = 0;
    std::uint64_t packed = 0;
    do {
      group = static_cast<std::size_t>(keys_random.below(char_keys.size()));
      integer = (static_cast<int>(keys_random.below(19)) - 9) * 3000;
      cents = static_cast<std::int64_t>(keys_random.below(1999999)) - 999999;
      packed = (static_cast<std::uint64_t>(group) << 32) |
               (static_cast<std::uint64_t>(integer / 3000 + 9) << 24) |
               static_cast<std::uint64_t>(cents + 999999);
    } while (!used_keys.insert(packed).second);

    std::memcpy(record.data(), char_keys[group].data(), char_key_length);
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(integer));
    record[10] = static_cast<char>(bits & 0xFF);
    record[11] = static_cast<char>(bits >> 8);
    const std::int64_t magnitude = cents < 0 ? -cents : cents;
    char number_text[32];
    const int number_length = std::snprintf(
        number_text, sizeof number_text, "%s%lld.%02lld", cents < 0 ? "-" : "",
        static_cast<long long>(magnitude / 100), static_cast<long long>(magnitude % 100));
    // Right-aligned in its 8 bytes, blanks in front.
    std::memset(record.data() + 12, ' ', number_key_length);
    std::memcpy(record.data() + 12 + number_key_length - static_cast<std::size_t>(number_length),
                number_text, static_cast<std::size_t>(number_length));
    const std::size_t filler_offset = static_cast<std::size_t>(filler_random.below(filler_offsets));
    std::memcpy(record.data() + keys_length, filler.data() + filler_offset,
                record_length - keys_length);
    data.write(record.data(), record_length);
    ++sorted;

    if (text) {
      char line[96];
      const int line_length = std::snprintf(
          line, sizeof line, "%.*s\t%d\t%s\t%lld\n", static_cast<int>(char_key_length),
          char_keys[group].data(), integer, number_text, static_cast<long long>(number));
      text->write(line, static_cast<std::size_t>(line_length));
    }
  }
  // The end record.
  std::memset(record.data(), 0, record_length);
  data.write(record.data(), record_length);
  data.close();
  if (text) text->close();

  write_control_file(directory / "TRAVU.DAT", options.record_length);
  std::printf("records=%lld record_length=%lld sorted=%lld deleted=%lld key_length=%d\n",
              static_cast<long long>(options.records),
              static_cast<long long>(options.record_length), static_cast<long long>(sorted),
              static_cast<long long>(deleted), total_key_length);
  return 0;
}
