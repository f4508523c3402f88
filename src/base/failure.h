// Failure, the program's one exception type, with every kind of failure and
// its screen text; and the job phase and item that a failure report's
// location suffix names.

#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vuvudava {

// Every way a job can fail. The first group are the checks of the control file,
// shown as they are; the second group are the failure reports, shown with a
// location suffix.
enum class FailureKind : std::uint8_t {
  // Control-file checks.
  bad_input_file,
  bad_record_length,
  bad_output_file,
  bad_key_length,
  illegal_type,
  incorrect_sort_order,
  illegal_drive,
  illegal_print_level,
  // Failure reports.
  file_not_found,
  input_past_end,
  overflow,
  illegal_function_call,
  field_overflow,
  bad_file_number,
  file_already_open,
  too_many_files,
  disk_full,
  device_io_error,
  disk_write_protect,
  disk_not_ready,
  disk_media_error,
  out_of_memory,
  out_of_string_space,
  // Reading an index file back.
  bad_index_file,
};

// The exact screen text of a failure, e.g. "BAD KEY LENGTH." or "Disk full".
std::string_view failure_text(FailureKind kind);

// True for the control-file checks, which are shown without a location suffix.
bool is_control_check(FailureKind kind);

// What a failure or an interruption carries of where the job met it: the number
// of the item (record, slot, index line, control-file item or set-up step)
// being handled. The part of the job that handles the items marks it as the
// exception passes on; the job adds its phase when it catches.
class ItemMark {
 public:
  // The item marked, or nothing when no part of the job marked one.
  std::optional<std::uint32_t> marked_item() const { return item_; }
  // Marks item, unless a part further in has marked its own: the outer part
  // waits while the inner one runs, so the inner one's item came last.
  void mark_item(std::uint32_t item) {
    if (!item_) item_ = item;
  }

 private:
  std::optional<std::uint32_t> item_;
};

// For a handler of anything (catch (...)) in the part of the job that handles
// item: rethrows what it handles with item marked on it, and a std::bad_alloc
// as Failure out_of_memory at item. Any other exception, and every exception
// when there is no item yet, passes on as it is.
[[noreturn]] void rethrow_at_item(std::optional<std::uint32_t> item);

// The one exception type of the program. It carries the screen message and, for
// the person reading standard error, what was being done and the host's reason,
// and the item it was met at.
class Failure : public std::exception, public ItemMark {
 public:
  // context says what was being done and to which host file, e.g.
  // "writing work file /data/$$$.TMP"; os_error is an errno value or 0.
  explicit Failure(FailureKind kind, std::string context = {}, int os_error = 0);

  FailureKind kind() const { return kind_; }
  std::string_view message() const { return failure_text(kind_); }
  const std::string& context() const { return context_; }
  int os_error() const { return os_error_; }

  // The standard-error line without the program name:
  // "Disk full: writing work file /data/$$$.TMP: No space left on device".
  const std::string& diagnostic() const { return diagnostic_; }
  const char* what() const noexcept override { return diagnostic_.c_str(); }

 private:
  FailureKind kind_;
  std::string context_;
  int os_error_;
  std::string diagnostic_;
};

}  // namespace vuvudava
