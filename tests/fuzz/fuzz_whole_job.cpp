// A whole job from fuzzed files. The input is one byte that sets the free
// memory, one byte that sets the mode (bit 0 --large, bit 1 --stable, bit 2
// --sorted=SORTED.DAT, bits 3 and 4 the threads: 1, 2, 3 or 3), then the
// control file, then optionally the marker "\x1A#RECORDS#" and the bytes of the
// input record file. The job must end with status 0 or 1, close every file it
// opened and leave no file but its own (no lock file, no staged index or sorted
// file, no sorted file after a failure); after status 0 the index file must
// list the accepted records in entry order (with --stable: in record-number
// order among equal keys), and the sorted file must hold those records in that
// order. A job of more than one thread is run again with one: the exit status,
// the index file, the sorted file and the work file must be the same.
//
// The target works in a directory of its own (the job reads its control file
// from the current directory), so give the fuzzer absolute paths.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "control/control_file.h"
#include "control/sequential_input.h"
#include "fuzz_workspace.h"
#include "job/driver.h"
#include "job/job_options.h"
#include "keys/entry_builder.h"
#include "os/host_file.h"
#include "os/host_names.h"

namespace vuvudava::fuzzing {
namespace {

constexpr std::string_view record_marker = "\x1A#RECORDS#";
constexpr std::size_t max_control_bytes = 4096;
constexpr std::size_t max_record_bytes = 64 * 1024;

using Bytes = std::vector<std::uint8_t>;

void check(bool holds, std::string_view what) {
  if (!holds) invariant_failed(what);
}

struct JobInput {
  std::uint8_t memory_selector = 0;
  bool large = false;
  bool stable = false;
  bool sorted = false;
  unsigned threads = 1;
  std::span<const std::uint8_t> control;
  std::optional<std::span<const std::uint8_t>> records;
};

std::optional<JobInput> split_input(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return std::nullopt;
  JobInput input;
  input.memory_selector = data[0];
  input.large = (data[1] & 1) != 0;
  input.stable = (data[1] & 2) != 0;
  input.sorted = (data[1] & 4) != 0;
  input.threads = std::min(3u, 1u + ((data[1] >> 3) & 3u));
  const std::span<const std::uint8_t> rest = data.subspan(2);
  const auto marker =
      std::search(rest.begin(), rest.end(), record_marker.begin(), record_marker.end(),
                  [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); });
  const auto control_size = static_cast<std::size_t>(marker - rest.begin());
  if (control_size > max_control_bytes) return std::nullopt;
  input.control = rest.first(control_size);
  if (marker != rest.end()) {
    const std::span<const std::uint8_t> records = rest.subspan(control_size + record_marker.size());
    input.records = records.first(std::min(records.size(), max_record_bytes));
  }
  return input;
}

// The memory figure for a capacity picked by the selector: 0 the default, 255
// too little for one entry, otherwise 1..128 entries or steps of 8 beyond.
std::optional<std::int64_t> memory_for(std::uint8_t selector, std::int32_t total_key_length,
                                       bool large) {
  if (selector == 0) return std::nullopt;
  if (selector == 255) return large ? 1 : 1000;
  const std::int64_t entries = selector <= 128 ? selector : (selector - 128) * 8;
  // Under --large an entry has a 4-byte record number and as much workspace.
  return large ? entries * 2 * (total_key_length + 4) : 4000 + entries * (total_key_length + 2);
}

std::optional<ControlValues> read_control(const std::filesystem::path& path) {
  try {
    SequentialInput input(HostFile::open_for_reading(path, "control file"));
    return read_control_file(input);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// Names that stay inside the work directory.
bool stays_here(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

// Where the job will create or find a file of that name, or nothing when the
// name is refused.
std::optional<std::filesystem::path> host_path(std::string_view name) {
  try {
    return path_for_new_file(name, DriveMap{});
  } catch (const Failure&) {
    return std::nullopt;
  }
}

Bytes read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) invariant_failed("cannot read back " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a file that may be missing.
std::optional<Bytes> read_if_any(const std::optional<std::filesystem::path>& path) {
  if (!path || !std::filesystem::exists(*path)) return std::nullopt;
  return read_all(*path);
}

// The record numbers of an index file: lines of 6 digits and CR LF, then 0x1A
// and filler up to a multiple of 128 bytes. (Input files here hold at most
// 65,536 records, whose numbers fit in 6 digits in either mode.)
std::vector<std::int32_t> index_lines(const Bytes& index) {
  std::vector<std::int32_t> numbers;
  std::size_t at = 0;
  while (at < index.size() && index[at] != 0x1A) {
    check(at + 8 <= index.size(), "index line cut short");
    std::int32_t number = 0;
    for (std::size_t i = 0; i < 6; ++i) {
      const std::uint8_t digit = index[at + i];
      check(digit >= '0' && digit <= '9', "index line not 6 digits");
      number = number * 10 + (digit - '0');
    }
    check(index[at + 6] == '\r' && index[at + 7] == '\n', "index line without CR LF");
    numbers.push_back(number);
    at += 8;
  }
  check(at < index.size(), "index file without its end mark");
  check(index.size() % 128 == 0 && index.size() - at <= 128, "index file not padded to its block");
  return numbers;
}

bool all_bytes_are(std::span<const std::uint8_t> bytes, std::uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [value](std::uint8_t b) { return b == value; });
}

// Record r of the input file, zeros past its end.
Bytes record_of(const Bytes& file, std::int32_t r, std::size_t length) {
  Bytes record(length, 0);
  const std::size_t first = static_cast<std::size_t>(r - 1) * length;
  if (first < file.size()) {
    const std::size_t available = std::min(length, file.size() - first);
    std::memcpy(record.data(), file.data() + first, available);
  }
  return record;
}

constexpr std::string_view sorted_name = "SORTED.DAT";

// The sorted file holds the records of the index's lines, in their order.
void check_sorted(const ControlValues& control, const Bytes& input_file, const Bytes& index,
                  const Bytes& sorted) {
  const auto length = static_cast<std::size_t>(control.record_length);
  Bytes expected;
  for (const std::int32_t r : index_lines(index)) {
    const Bytes record = record_of(input_file, r, length);
    expected.insert(expected.end(), record.begin(), record.end());
  }
  check(sorted == expected, "sorted file is not the records read through the index");
}

// The index lists every record before its end record except the deleted ones,
// in strictly ascending entry order, the record number laid out as the mode
// lays it.
void check_index(const ControlValues& control, const JobInput& input, const Bytes& input_file,
                 const Bytes& index) {
  const std::vector<std::int32_t> numbers = index_lines(index);
  const auto length = static_cast<std::size_t>(control.record_length);
  const RecordNumberSuffix suffix{
      static_cast<std::uint8_t>(input.large ? 4 : 2),
      input.stable ? SuffixOrder::high_byte_first : SuffixOrder::low_byte_first};
  const EntryBuilder builder(control.key_table, control.record_length, suffix);
  // The default mode counts to 32,767; the input holds no more than 65,536
  // records, and the record after the file's end reads as zeros.
  const std::int32_t last_record =
      input.large ? static_cast<std::int32_t>(input_file.size() / length + 2) : 32767;
  Bytes previous;
  Bytes entry(builder.entry_length());
  std::vector<bool> listed(static_cast<std::size_t>(last_record) + 1, false);
  std::int32_t highest = 0;
  for (const std::int32_t r : numbers) {
    check(r >= 1 && r <= last_record, "record number out of range");
    check(!listed[static_cast<std::size_t>(r)], "record listed twice");
    listed[static_cast<std::size_t>(r)] = true;
    highest = std::max(highest, r);
    const Bytes record = record_of(input_file, r, length);
    check(!all_bytes_are(record, 0xFA), "deleted record listed");
    builder.build_entry(record, static_cast<std::uint32_t>(r), entry);
    check(previous.empty() || previous < entry, "index not in entry order");
    previous = entry;
  }
  for (std::int32_t r = 1; r < highest; ++r) {
    if (listed[static_cast<std::size_t>(r)]) continue;
    check(all_bytes_are(record_of(input_file, r, length), 0xFA), "record missing from the index");
  }
  // The scan ended at an all-zero record after the last listed one.
  for (std::int32_t r = highest + 1;; ++r) {
    check(r <= last_record, "no end record after the last listed record");
    const Bytes record = record_of(input_file, r, length);
    if (all_bytes_are(record, 0xFA)) continue;
    check(all_bytes_are(record, 0x00), "record after the last listed one is not the end record");
    break;
  }
}

std::size_t open_descriptors() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    ++count;
  }
  return count;
}

// Every file in the work directory is one the job was given or names: the
// index's lock file and its staged file are gone after every job that ends.
void check_no_stray_files(const std::vector<std::filesystem::path>& allowed) {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::filesystem::path name = entry.path().filename();
    const bool known = std::any_of(allowed.begin(), allowed.end(),
                                   [&](const std::filesystem::path& p) { return p == name; });
    if (!known) invariant_failed("stray file left in the job directory: " + name.string());
  }
}

class JobRunner {
 public:
  JobRunner() : null_fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {
    check(null_fd_ >= 0, "cannot open /dev/null");
    // run_job finds its control file in the current directory.
    check(::chdir(workspace_.path().c_str()) == 0, "cannot enter the work directory");
  }

  int run(const JobInput& input) {
    workspace_.clear();
    const std::filesystem::path control_path = control_file_name;
    check(write_bytes(control_path, input.control), "cannot write the control file");

    const std::optional<ControlValues> control = read_control(control_path);
    std::optional<std::filesystem::path> input_path;
    std::optional<std::filesystem::path> index_path;
    std::vector<std::filesystem::path> allowed = {control_path};
    std::int32_t total_key_length = 0;
    if (control) {
      if (!stays_here(control->input_file_name) || !stays_here(control->output_file_name)) {
        return -1;
      }
      input_path = host_path(control->input_file_name);
      if (input.records && input_path && *input_path != control_path) {
        write_bytes(*input_path, *input.records);
      }
      index_path = host_path(control->output_file_name);
      total_key_length = control->key_table.total_key_length;
      for (const auto& path :
           {input_path, index_path, host_path(control->drive_string + "$$$.TMP")}) {
        if (path) allowed.push_back(path->filename());
      }
    }

    JobOptions options;
    options.large = input.large;
    options.stable = input.stable;
    options.memory = memory_for(input.memory_selector, total_key_length, input.large);
    if (input.sorted) options.sorted_file = std::string(sorted_name);
    options.threads = input.threads;
    const std::size_t descriptors = open_descriptors();
    const int status = run_job(options, null_fd_, null_fd_);
    check(status == exit_success || status == exit_failure, "exit status other than 0 or 1");
    check(open_descriptors() == descriptors, "the job left a file open");
    // A sorted file is there after a successful job, never after a failed one
    // (unless it is one of the job's other files, which a job refuses).
    if (input.sorted && status == exit_success) allowed.emplace_back(sorted_name);
    check_no_stray_files(allowed);
    if (status == exit_success) {
      check(control && input_path && index_path, "job succeeded on a control file that fails");
      const Bytes input_file = read_all(*input_path);
      const Bytes index = read_all(*index_path);
      check_index(*control, input, input_file, index);
      if (input.sorted) check_sorted(*control, input_file, index, read_all(sorted_name));
    }
    if (input.threads > 1 && control) {
      // The same job on one thread, from the same files: the same outcome.
      const std::optional<std::filesystem::path> merge_path =
          host_path(control->drive_string + "$$$.TMP");
      const std::optional<Bytes> index = read_if_any(index_path);
      const std::optional<Bytes> merge = read_if_any(merge_path);
      const std::optional<Bytes> sorted = read_if_any(std::filesystem::path(sorted_name));
      options.threads = 1u;
      check(run_job(options, null_fd_, null_fd_) == status,
            "one thread ends the job with another status");
      check(read_if_any(index_path) == index, "one thread writes another index file");
      check(read_if_any(merge_path) == merge, "one thread writes another merge file");
      check(read_if_any(std::filesystem::path(sorted_name)) == sorted,
            "one thread writes another sorted file");
    }
    return 0;
  }

 private:
  Workspace workspace_;
  int null_fd_;
};

}  // namespace
}  // namespace vuvudava::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vuvudava::fuzzing;
  static JobRunner runner;
  const std::optional<JobInput> input = split_input(std::span(data, size));
  if (!input) return -1;
  return runner.run(*input);
}
