// Control files that push at the edges: the longest names and what a name may
// hold, paths that leave the job's directory, overlapping and oversized keys,
// and a gigabyte of records. Each job either sorts correctly, checked byte for
// byte, or fails clearly: status 1 and one line on standard error.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::ProgramResult;
using testing::TempDir;

std::string lines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "\r\n";
  return text;
}

// Lines of 6-digit record numbers, then 0x1A and filler to a multiple of 128.
Bytes index_of(const std::vector<int>& record_numbers) {
  Bytes index;
  for (const int number : record_numbers) {
    char line[16];
    std::snprintf(line, sizeof line, "%06d\r\n", number);
    index.insert(index.end(), line, line + 8);
  }
  index.push_back(0x1A);
  while (index.size() % 128 != 0) index.push_back(0x1A);
  return index;
}

// The record numbers in the order of their sort entries: key bytes, then the
// record number low byte first.
std::vector<int> sorted_numbers(std::vector<Bytes> entries_by_record) {
  std::vector<std::pair<Bytes, int>> entries;
  for (std::size_t i = 0; i < entries_by_record.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    Bytes entry = std::move(entries_by_record[i]);
    entry.push_back(static_cast<std::uint8_t>(number & 0xFF));
    entry.push_back(static_cast<std::uint8_t>(number >> 8));
    entries.emplace_back(std::move(entry), number);
  }
  std::sort(entries.begin(), entries.end());
  std::vector<int> numbers;
  for (const auto& entry : entries) numbers.push_back(entry.second);
  return numbers;
}

// Status 1, the screen shows the message, and standard error holds exactly one
// failure line that starts with it, then only notes, no line carrying a
// terminal control byte.
void expect_clear_failure(const ProgramResult& result, const std::string& message,
                          const std::string& label) {
  EXPECT_EQ(result.exit_status, 1) << label;
  EXPECT_NE(result.standard_output.find(message), std::string::npos)
      << label << ": " << result.standard_output;
  EXPECT_EQ(result.standard_error.rfind("vuvudava: " + message, 0), 0u)
      << label << ": " << result.standard_error;
  ASSERT_FALSE(result.standard_error.empty()) << label;
  EXPECT_EQ(result.standard_error.back(), '\n') << label << ": " << result.standard_error;
  std::size_t start = 0;
  for (int line_number = 0; start < result.standard_error.size(); ++line_number) {
    const std::size_t end = result.standard_error.find('\n', start);
    const std::string_view line(
        result.standard_error.data() + start,
        (end == std::string::npos ? result.standard_error.size() : end) - start);
    if (line_number > 0) {
      EXPECT_EQ(line.rfind("vuvudava: note: ", 0), 0u) << label << ": " << result.standard_error;
    }
    const bool control_byte = std::any_of(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    EXPECT_FALSE(control_byte) << label << ": " << result.standard_error;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// A job run by the built program under a limit on its address space.
struct LimitedRun {
  int exit_status = -1;
  std::string standard_error;
};

LimitedRun run_limited(const std::vector<std::string>& arguments,
                       const std::filesystem::path& directory, long limit_mib) {
  TempDir capture;
  const std::string err_path = (capture / "stderr").string();
  std::vector<std::string> argv_text = {testing::program_path().string(), "-C", directory.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  LimitedRun run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(err_fd, 2);
    const rlimit limit{static_cast<rlim_t>(limit_mib) << 20, static_cast<rlim_t>(limit_mib) << 20};
    if (limit_mib > 0) ::setrlimit(RLIMIT_AS, &limit);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return run;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const Bytes err = testing::read_file(err_path);
  run.standard_error.assign(err.begin(), err.end());
  return run;
}

// The sanitizers reserve terabytes of address space: no limit there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool address_space_limited = false;
#else
constexpr bool address_space_limited = true;
#endif

long address_space_limit_mib(long mib) {
  return address_space_limited ? mib : 0;
}

// Four 16-byte records and the end record; by their first 8 bytes they sort
// as 2, 4, 3, 1.
const Bytes small_records =
    testing::to_bytes(std::string("DELTA   12345678") + "ALPHA   abcdefgh" + "CHARLIE xxxxxxxx" +
                      "BRAVO   yyyyyyyy" + std::string(16, '\0'));
const Bytes small_index = index_of({2, 4, 3, 1});

// A control file for small_records under input_name, with the index in output_name.
std::string small_job(const std::string& input_name, const std::string& output_name) {
  return lines({input_name, "16", output_name, "1", "8", "C", "A", "0", "A", "1"});
}

struct NamedFileCase {
  const char* label;
  std::string control;
  std::string input_file;  // host name to create small_records under ("": none)
  std::string index_file;  // host name of the index after success ("": a failure)
  std::string failure;     // the message of a failure
};

void run_named_file_cases(const std::vector<NamedFileCase>& cases) {
  for (const NamedFileCase& c : cases) {
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", c.control);
    if (!c.input_file.empty()) testing::write_file(dir / c.input_file, small_records);
    const ProgramResult result = testing::run_program({}, dir.path());
    if (c.index_file.empty()) {
      expect_clear_failure(result, c.failure, c.label);
      continue;
    }
    EXPECT_EQ(result.exit_status, 0) << c.label << ": " << result.standard_error;
    EXPECT_EQ(result.standard_error, "") << c.label;
    ASSERT_TRUE(std::filesystem::exists(dir / c.index_file)) << c.label;
    EXPECT_EQ(testing::read_file(dir / c.index_file), small_index) << c.label;
  }
}

TEST(HostileInput, LongNamesSplitTheirLineAt255Characters) {
  const std::string name254 = std::string(250, 'N') + ".DAT";
  const std::string name255 = std::string(251, 'N') + ".DAT";
  const std::string index255 = std::string(251, 'X') + ".IDX";
  run_named_file_cases({
      {"254 characters and the line end", small_job(name254, "IDX.TXT"), name254, "IDX.TXT", ""},
      // The 255th character ends the item; the line end left behind is an
      // empty record length.
      {"255 characters and the line end", small_job(name255, "IDX.TXT"), name255, "",
       "BAD RECORD LENGTH."},
      {"255 characters with the record length after them",
       name255 + small_job("", "IDX.TXT").substr(2), name255, "IDX.TXT", ""},
      // The 256th character is left for the record length, which is no number.
      {"256 characters", small_job(name255 + "T", "IDX.TXT"), name255, "", "BAD RECORD LENGTH."},
      {"255-character index name with the key start after it",
       lines({"DATA.DAT", "16"}) + index255 + lines({"1", "8", "C", "A", "0", "A", "1"}),
       "DATA.DAT", index255, ""},
  });
}

TEST(HostileInput, NamesWithControlCharactersAreUsedAsWritten) {
  run_named_file_cases({
      {"TAB", small_job("DA\tTA.DAT", "IDX\t.TXT"), "DA\tTA.DAT", "IDX\t.TXT", ""},
      {"low control codes and DEL", small_job("\x01\x02\x7F.DAT", "\x03.IDX"), "\x01\x02\x7F.DAT",
       "\x03.IDX", ""},
      {"escape sequence", small_job("\x1B[31mRED.DAT", "IDX.TXT"), "\x1B[31mRED.DAT", "IDX.TXT",
       ""},
      // A LF that does not follow a CR is an ordinary character.
      {"LF inside the line", small_job("DATA\nLF.DAT", "IDX.TXT"), "DATA\nLF.DAT", "IDX.TXT", ""},
      {"bytes above 127", small_job("\xC4\xD6\xFF.DAT", "IDX.TXT"), "\xC4\xD6\xFF.DAT", "IDX.TXT",
       ""},
      {"trailing blanks", small_job("DATA.DAT  ", "IDX.TXT "), "DATA.DAT  ", "IDX.TXT ", ""},
      // NUL bytes are dropped as the control file is read.
      {"NUL", small_job(std::string("DA\0TA.DAT", 9), "IDX.TXT"), "DATA.DAT", "IDX.TXT", ""},
      // 0x1A ends the control file's data for good.
      {"end mark inside the name", small_job("DA\x1ATA.DAT", "IDX.TXT"), "DATA.DAT", "",
       "Input past end"},
  });
}

TEST(HostileInput, FailureNamingAControlCharacterStaysOneLine) {
  // The names reach standard error; their control bytes must not break the
  // line or reach a terminal as they are.
  run_named_file_cases({
      {"missing input with LF", small_job("NO\nSUCH.DAT", "IDX.TXT"), "", "", "File not found"},
      {"missing input with an escape sequence", small_job("\x1B[2JNO.DAT", "IDX.TXT"), "", "",
       "File not found"},
      {"index in a missing directory named with a TAB", small_job("DATA.DAT", "NO\tDIR/IDX.TXT"),
       "DATA.DAT", "", "File not found"},
  });
}

TEST(HostileInput, PathsLeavingTheJobDirectoryAreOpenedAsNamed) {
  TempDir elsewhere;
  testing::write_file(elsewhere / "DATA.DAT", small_records);
  const std::string relative = "../" + elsewhere.path().filename().string() + "/DATA.DAT";
  const std::string absolute = (elsewhere / "DATA.DAT").string();
  const std::string absolute_index = (elsewhere / "OUT.IDX").string();
  const std::string missing_directory = (elsewhere / "missing" / "IDX.TXT").string();

  struct Case {
    const char* label;
    std::string input;
    std::string output;
    std::filesystem::path index;  // empty: a failure
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"input through ..", relative, "IDX.TXT", "IDX.TXT", ""},
      {"absolute input and index", absolute, absolute_index, absolute_index, ""},
      {"input is a directory", "..", "IDX.TXT", "", "Bad file number"},
      {"index is a directory", absolute, "..", "", "Bad file number"},
      {"index in a missing directory", absolute, missing_directory, "", "File not found"},
      {"index on a full device", absolute, "/dev/full", "", "Disk full"},
      {"index over the input by another path", absolute, relative, "", "File already open"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", small_job(c.input, c.output));
    const ProgramResult result = testing::run_program({}, dir.path());
    if (c.index.empty()) {
      expect_clear_failure(result, c.failure, c.label);
    } else {
      EXPECT_EQ(result.exit_status, 0) << c.label << ": " << result.standard_error;
      const std::filesystem::path index = c.index.is_absolute() ? c.index : dir.path() / c.index;
      EXPECT_EQ(testing::read_file(index), small_index) << c.label;
    }
    // The input is only read, whichever way it was named.
    EXPECT_EQ(testing::read_file(elsewhere / "DATA.DAT"), small_records) << c.label;
  }
}

TEST(HostileInput, OverlappingKeyFieldsEachTakeTheirBytes) {
  // Key 1: bytes 1-3 ascending; key 2: bytes 2-3 as an integer, descending;
  // key 3: bytes 1-16 descending; key 4: byte 3 again, ascending.
  const std::string control = lines({"DATA.DAT", "16", "IDX.TXT", "1,3", "C", "A", "2,2", "I", "D",
                                     "1,16", "C", "D", "3,1", "C", "A", "0", "A", "1"});
  constexpr int record_count = 700;
  std::mt19937 random(23);
  Bytes data;
  std::vector<Bytes> keys;
  for (int r = 1; r <= record_count; ++r) {
    Bytes record(16);
    // Few values in the first bytes, so that the later keys decide often.
    record[0] = static_cast<std::uint8_t>('A' + random() % 2);
    record[1] = static_cast<std::uint8_t>(random() % 3);
    record[2] = static_cast<std::uint8_t>(0x7F + random() % 3);
    for (std::size_t i = 3; i < 16; ++i) record[i] = static_cast<std::uint8_t>('a' + random() % 2);
    data.insert(data.end(), record.begin(), record.end());
    Bytes key(record.begin(), record.begin() + 3);
    key.push_back(static_cast<std::uint8_t>(~(record[2] ^ 0x80)));
    key.push_back(static_cast<std::uint8_t>(~record[1]));
    for (const std::uint8_t byte : record) key.push_back(static_cast<std::uint8_t>(~byte));
    key.push_back(record[2]);
    keys.push_back(key);
  }
  data.insert(data.end(), 16, 0);
  const Bytes expected = index_of(sorted_numbers(keys));

  // Entries of 24 bytes: in memory, by the buffered merge (capacity 100) and by
  // the direct merge (capacity 5).
  for (const std::string memory : {"65534", "6400", "4120"}) {
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", control);
    testing::write_file(dir / "DATA.DAT", data);
    const ProgramResult result = testing::run_program({"--memory=" + memory}, dir.path());
    EXPECT_EQ(result.exit_status, 0) << memory << ": " << result.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), expected) << "memory " << memory;
  }
}

// Record length 32,767, tiled by 50 character keys: 49 of 655 bytes and a last
// one of last_length bytes.
std::string fifty_keys(int last_length) {
  std::vector<std::string> items = {"DATA.DAT", "32767", "IDX.TXT"};
  for (int k = 0; k < 50; ++k) {
    items.insert(items.end(), {std::to_string(k * 655 + 1),
                               std::to_string(k < 49 ? 655 : last_length), "C", "A"});
  }
  items.insert(items.end(), {"0", "A", "1"});
  return lines(items);
}

TEST(HostileInput, FiftyKeysOfTheLargestTotalLength) {
  // The keys cover the whole record, so entries of 32,769 bytes order like the
  // records themselves. 40 patterns over 600 records give ties that the record
  // number decides, low byte first.
  constexpr int record_length = 32767;
  constexpr int record_count = 600;
  std::mt19937 random(29);
  std::vector<Bytes> patterns;
  for (int p = 0; p < 40; ++p) {
    Bytes pattern(record_length, 'x');
    // Differences both early and late in the record.
    pattern[0] = static_cast<std::uint8_t>('A' + random() % 3);
    pattern[20000] = static_cast<std::uint8_t>('A' + random() % 4);
    pattern[record_length - 1] = static_cast<std::uint8_t>(1 + random() % 250);
    patterns.push_back(pattern);
  }
  Bytes data;
  std::vector<Bytes> keys;
  for (int r = 1; r <= record_count; ++r) {
    const Bytes& record = patterns[random() % patterns.size()];
    data.insert(data.end(), record.begin(), record.end());
    keys.push_back(record);
  }
  data.insert(data.end(), record_length, 0);
  const Bytes expected = index_of(sorted_numbers(keys));

  // Memory 1 is too little for one entry and gives capacity 999 (no spill);
  // 65534 gives capacity 2 and 300 runs (direct merge); 3,280,900 gives 100
  // (buffered merge).
  // At most 999 entries or 301 run heads of 32 KiB (33 MiB) are held at once;
  // 40 MiB of address space is too little for the 999 entries.
  for (const std::string memory : {"1", "65534", "3280900"}) {
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", fifty_keys(672));
    testing::write_file(dir / "DATA.DAT", data);
    const LimitedRun run =
        run_limited({"--memory=" + memory}, dir.path(), address_space_limit_mib(96));
    EXPECT_EQ(run.exit_status, 0) << "memory " << memory << ": " << run.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), expected) << "memory " << memory;
  }
}

TEST(HostileInput, KeyListsBeyondTheLimitsFailClearly) {
  // Fifty keys of 32,766 bytes in all, then one more of a single byte.
  std::string fifty_one = fifty_keys(671);
  fifty_one.insert(fifty_one.rfind("0\r\nA\r\n1\r\n"), lines({"1", "1", "C", "A"}));
  struct Case {
    const char* label;
    std::string control;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"total key length 32,768", fifty_keys(673), "Overflow"},
      {"51 keys", fifty_one, "Illegal function call"},
      {"key beyond the record",
       lines({"DATA.DAT", "32767", "IDX.TXT", "32767", "2", "C", "A", "0", "A", "1"}),
       "FIELD overflow"},
      {"record length 32,768", lines({"DATA.DAT", "32768"}), "Overflow"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", c.control);
    testing::write_file(dir / "DATA.DAT", Bytes(32767, 'x'));
    expect_clear_failure(testing::run_program({}, dir.path()), c.failure, c.label);
  }
}

// A file of record_count records of 32,767 bytes, all zero, that takes no disk.
void make_sparse_records(const std::filesystem::path& path, std::int64_t record_count) {
  testing::write_file(path, Bytes{});
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(record_count * 32767));
}

TEST(HostileInput, GigabyteOfZeroRecords) {
  // 32,767 records of 32,767 zero bytes. Zero records far from the estimated
  // end are sorted like any other; record 32,766 lies in the end window and
  // ends the data. All keys are equal, so the record numbers come out by low
  // byte, then high byte, from 33 runs through the buffered merge.
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", lines({"DATA.DAT", "32767", "IDX.TXT", "32760", "8", "C",
                                                "D", "1", "2", "I", "A", "0", "A", "1"}));
  make_sparse_records(dir / "DATA.DAT", 32767);
  // One read block, one record buffer and at most 999 entries of 12 bytes: it
  // runs in 16 MiB of address space.
  const LimitedRun run = run_limited({}, dir.path(), address_space_limit_mib(32));
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;

  std::vector<int> numbers;
  for (int r = 1; r <= 32765; ++r) numbers.push_back(r);
  std::stable_sort(numbers.begin(), numbers.end(),
                   [](int a, int b) { return (a & 0xFF) < (b & 0xFF); });
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), index_of(numbers));

  // One more record makes the record count estimate 32,768.
  make_sparse_records(dir / "DATA.DAT", 32768);
  expect_clear_failure(testing::run_program({}, dir.path()), "Overflow", "32,768 records");
}

}  // namespace
}  // namespace vuvudava
