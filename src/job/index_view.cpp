/*
 * Shows an index as a table: a row per index line, with the record's number and the text of its
 * key fields read from the input file. The control file gives both file names and the keys; the
 * index is walked in its own order, each number leading to a record whose fields are cut out and
 * decoded. The table is built whole before it is written. A location passed by reference follows
 * the steps, so that a failure line can say where the command stopped.
 */
#include "job/index_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "fileio/host_file.h"
#include "fileio/record_file.h"
#include "job/driver.h"
#include "job/plain_output.h"
#include "keys/entry_builder.h"
#include "keys/key_field_text.h"
#include "output/index_reader.h"
#include "output/text_table.h"

namespace vuvudava {

namespace {

// The width of a terminal, 80 when it does not say.
std::size_t terminal_width(int fd) {
  winsize size{};
  // A terminal may answer with a width of 0, which counts as not saying.
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::vector<TextTable::Column> columns_of(const KeyTable& keys) {
  std::vector<TextTable::Column> columns = {{"RECORD", TextTable::Alignment::right, false}};
  for (std::size_t k = 0; k < keys.keys.size(); ++k) {
    const KeyField& key = keys.keys[k];
    const FieldDecoder& decoder = field_decoder(key.type);
    // "K1 C 1-10 A": the key, its type, the bytes it covers and its order.
    std::string heading = "K";
    heading.append(std::to_string(k + 1)).append(" ").append(key_type_name(key)).append(" ");
    heading.append(std::to_string(key.start)).append("-");
    // The last byte is inclusive: start 11 and length 4 give "11-14".
    heading.append(std::to_string(key.start + key.length - 1)).append(" ");
    heading.append(keys.descending(k) ? "D" : "A");
    columns.push_back({std::move(heading), decoder.alignment == FieldAlignment::right
                                               ? TextTable::Alignment::right
                                               : TextTable::Alignment::left});
  }
  return columns;
}

}  // namespace

std::string index_view(const ControlValues& control, const DriveMap& drives,
                       std::optional<std::uint64_t> count, std::optional<std::size_t> width,
                       FailureLocation& location) {
  // The input file and its key fields, checked as the work set-up checks them.
  location = {JobPhase::work_setup, 1};
  RecordFile input(HostFile::open_for_reading(find_existing_file(control.input_file_name, drives),
                                              "input record file"),
                   control.record_length);
  // Stays at 2 for the rest of the view, so a failure of the index without a context of its own is
  // reported at this step.
  location.item = 2;
  const EntryBuilder checked_fields(control.key_table, control.record_length);
  const auto record_length = static_cast<std::uint64_t>(control.record_length);
  // No job numbers records past 2^32 - 1, whatever the file's size.
  const std::uint64_t records = std::min<std::uint64_t>(
      (input.file_length() + record_length - 1) / record_length, UINT32_MAX);

  IndexReader index(HostFile::open_for_reading(find_existing_file(control.output_file_name, drives),
                                               "index file"),
                    records);
  TextTable table(columns_of(control.key_table));
  std::vector<std::uint8_t> record(static_cast<std::size_t>(control.record_length));
  // Every line is read, so that a damaged index is found also past the rows shown.
  while (const std::optional<std::uint64_t> number = index.next()) {
    // Skipped before the input is read, so lines past the count cost no record read.
    if (count && index.line_count() > *count) continue;
    input.read_records(static_cast<std::uint32_t>(*number), 1, record);
    std::vector<std::string> cells = {std::to_string(*number)};
    for (std::size_t k = 0; k < control.key_table.keys.size(); ++k) {
      const KeyField& key = control.key_table.keys[k];
      // Key starts count from 1, spans from 0: start 11 and length 4 take offsets 10 to 13.
      const std::span<const std::uint8_t> field = std::span<const std::uint8_t>(record).subspan(
          static_cast<std::size_t>(key.start - 1), static_cast<std::size_t>(key.length));
      try {
        cells.push_back(key_field_text(key, field));
      } catch (const Failure& failure) {
        // The failure line prints a context in place of the location, so this names the record and
        // key instead of a set-up step; the decoder's own context is kept behind it.
        throw Failure(failure.kind(),
                      "showing record " + std::to_string(*number) + ", key " +
                          std::to_string(k + 1) +
                          (failure.context().empty() ? "" : ": " + failure.context()));
      }
    }
    table.add_row(std::move(cells));
  }
  return table.render(width);
}

int show_index(const JobOptions& options, std::optional<std::uint64_t> count, int out_fd,
               int error_fd) {
  DriveMap drives = options.drives;
  drives.use_system_calls(*options.system_calls);
  FailureLocation location;
  try {
    try {
      const ControlValues control = read_control_file(drives, options.control_file, location);
      // Without a terminal, as in a pipe or a file, no width is passed on.
      const std::optional<std::size_t> width =
          ::isatty(out_fd) == 1 ? std::optional(terminal_width(out_fd)) : std::nullopt;
      write_text(out_fd, index_view(control, drives, count, width, location));
      return exit_success;
    } catch (const std::bad_alloc&) {
      // Thrown inside the outer try, so that running out of memory ends in the same failure line
      // and exit status.
      throw Failure(FailureKind::out_of_memory);
    }
  } catch (const Failure& failure) {
    write_failure_line(error_fd, failure, location, options.control_file);
    return exit_failure;
  }
}

}  // namespace vuvudava
