// The view's heading of the keys and its rows of decoded key fields; the index
// is read twice, once to check every line and measure the rows and once to
// write them, so that no more than a row is held.

#include "show/index_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "base/plain_output.h"
#include "control/notes.h"
#include "files/record_file.h"
#include "job/capacity.h"
#include "job/driver.h"
#include "job/failure_notes.h"
#include "job/job_phase.h"
#include "keys/entry_builder.h"
#include "os/host_file.h"
#include "output/index_reader.h"
#include "show/key_field_text.h"
#include "show/text_table.h"

namespace vuvudava {

namespace {

// The width of a terminal, 80 when it does not say.
std::size_t terminal_width(int fd) {
  winsize size{};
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
    heading.append(std::to_string(key.start + key.length - 1)).append(" ");
    heading.append(keys.descending(k) ? "D" : "A");
    columns.push_back({std::move(heading), decoder.alignment == FieldAlignment::right
                                               ? TextTable::Alignment::right
                                               : TextTable::Alignment::left});
  }
  return columns;
}

// Bytes of the table gathered before they go to the output.
constexpr std::size_t output_piece = std::size_t{64} << 10;

// The cells of a record's row: its number, then each key field decoded.
class RowCells {
 public:
  RowCells(const ControlValues& control, RecordFile& input, CodePageText* code_page)
      : control_(control),
        input_(input),
        record_(static_cast<std::size_t>(control.record_length)),
        code_page_(code_page) {}

  std::vector<std::string> of(std::uint64_t number) {
    input_.read_records(static_cast<std::uint32_t>(number), 1, record_);
    std::vector<std::string> cells = {std::to_string(number)};
    for (std::size_t k = 0; k < control_.key_table.keys.size(); ++k) {
      const KeyField& key = control_.key_table.keys[k];
      const std::span<const std::uint8_t> field = std::span<const std::uint8_t>(record_).subspan(
          static_cast<std::size_t>(key.start - 1), static_cast<std::size_t>(key.length));
      try {
        cells.push_back(code_page_ != nullptr && key.type == KeyType::characters
                            ? code_page_->text(field)
                            : key_field_text(key, field));
      } catch (const Failure& failure) {
        throw Failure(failure.kind(),
                      "showing record " + std::to_string(number) + ", key " +
                          std::to_string(k + 1) +
                          (failure.context().empty() ? "" : ": " + failure.context()));
      }
    }
    return cells;
  }

 private:
  const ControlValues& control_;
  RecordFile& input_;
  std::vector<std::uint8_t> record_;
  CodePageText* code_page_;  // the text of C keys, when given
};

// The table of the records the index lists, read from input.
void write_rows(const ControlValues& control, const DriveMap& drives, RecordFile& input,
                std::optional<std::uint64_t> count, std::optional<std::size_t> width,
                const std::function<void(std::string_view)>& write, CodePageText* code_page) {
  // No job numbers records past 2^32 - 1, whatever the file's size.
  const std::uint64_t records = std::min<std::uint64_t>(
      records_in_file(input.file_length(), control.record_length), UINT32_MAX);
  const HostPath index_path = find_existing_file(control.output_file_name, drives);
  RowCells cells(control, input, code_page);

  TextTable table(columns_of(control.key_table));
  {
    IndexReader index(HostFile::open_for_reading(index_path, "index file"), records);
    // Every line is read, so that a damaged index is found also past the rows
    // shown, before anything is written.
    while (const std::optional<std::uint64_t> number = index.next()) {
      if (!count || index.line_count() <= *count) table.measure_row(cells.of(*number));
    }
  }
  const TextTable::Layout layout = table.layout(width);
  std::string piece = table.heading_line(layout);
  IndexReader index(HostFile::open_for_reading(index_path, "index file"), records);
  for (std::uint64_t shown = 0; !count || shown < *count; ++shown) {
    const std::optional<std::uint64_t> number = index.next();
    if (!number) break;
    piece += table.row_line(layout, cells.of(*number));
    if (piece.size() >= output_piece) write(std::exchange(piece, {}));
  }
  write(piece);
}

}  // namespace

void write_index_view(const ControlValues& control, const DriveMap& drives,
                      std::optional<std::uint64_t> count, std::optional<std::size_t> width,
                      const std::function<void(std::string_view)>& write,
                      CodePageText* code_page) {
  // The input file and its key fields, checked as the work set-up checks them
  // and marked with its steps; the rest stands at the second.
  std::uint32_t step = 1;
  try {
    RecordFile input(HostFile::open_for_reading(find_existing_file(control.input_file_name, drives),
                                                "input record file"),
                     control.record_length);
    step = 2;
    const EntryBuilder checked_fields(control.key_table, control.record_length);
    write_rows(control, drives, input, count, width, write, code_page);
  } catch (...) {
    rethrow_at_item(step);
  }
}

int show_index(const JobOptions& options, std::optional<std::uint64_t> count, int out_fd,
               int error_fd) {
  DriveMap drives = options.drives;
  drives.use_system_calls(*options.system_calls);
  JobLocation location;
  std::vector<ControlItem> control_items;
  try {
    try {
      location = {JobPhase::control_file, 0};
      const ControlValues control = read_control_file(drives, options.control_file, &control_items);
      const std::optional<std::size_t> width =
          ::isatty(out_fd) == 1 ? std::optional(terminal_width(out_fd)) : std::nullopt;
      std::optional<CodePageText> code_page;
      if (options.text_code_page) code_page.emplace(*options.text_code_page);
      location = {JobPhase::work_setup, 1};
      write_index_view(
          control, drives, count, width,
          [out_fd](std::string_view text) { write_text(out_fd, text); },
          code_page ? &*code_page : nullptr);
      return exit_success;
    } catch (const std::bad_alloc&) {
      throw Failure(FailureKind::out_of_memory);
    }
  } catch (const Failure& failure) {
    location = location_of(failure, location);
    write_failure_line(error_fd, failure, location, options.control_file);
    for (const std::string& note :
         failure_notes(failure, location, control_items, options.control_file, &drives)) {
      write_note_line(error_fd, note);
    }
    // After the input file and its key fields, only the index file is
    // looked for by name.
    if (failure.kind() == FailureKind::file_not_found && location.phase == JobPhase::work_setup &&
        location.item == 2) {
      write_note_line(error_fd, index_not_written_note());
    }
    return exit_failure;
  }
}

}  // namespace vuvudava
