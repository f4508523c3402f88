// The screen text of every failure kind, the standard-error line a Failure
// builds from its kind, context and host error, and the location suffix.

#include "base/failure.h"

#include <cstring>
#include <new>

namespace vuvudava {

// Gives each failure kind its fixed screen text and builds on that text the longer standard-error
// line when a Failure is constructed. As an exception travels outward, rethrow_at_item puts on it
// the item being handled and sends it on. The kind alone decides the screen text, while context
// and host error reach only the diagnostic line.
std::string_view failure_text(FailureKind kind) {
  switch (kind) {
    case FailureKind::bad_input_file:
      return "BAD INPUT FILE";
    case FailureKind::bad_record_length:
      return "BAD RECORD LENGTH.";
    case FailureKind::bad_output_file:
      return "BAD OUTPUT FILE.";
    case FailureKind::bad_key_length:
      return "BAD KEY LENGTH.";
    case FailureKind::illegal_type:
      return "ILLEGAL TYPE!";
    case FailureKind::incorrect_sort_order:
      return "INCORRECT SORT ORDER!";
    case FailureKind::illegal_drive:
      return "ILLEGAL DRIVE!";
    case FailureKind::illegal_print_level:
      return "ILLEGAL PRINT LEVEL!";
    case FailureKind::file_not_found:
      return "File not found";
    case FailureKind::input_past_end:
      return "Input past end";
    case FailureKind::overflow:
      return "Overflow";
    case FailureKind::illegal_function_call:
      return "Illegal function call";
    case FailureKind::field_overflow:
      return "FIELD overflow";
    case FailureKind::bad_file_number:
      return "Bad file number";
    case FailureKind::file_already_open:
      return "File already open";
    case FailureKind::too_many_files:
      return "Too many files";
    case FailureKind::disk_full:
      return "Disk full";
    case FailureKind::device_io_error:
      return "Device I/O Error";
    case FailureKind::disk_write_protect:
      return "Disk Write Protect";
    case FailureKind::disk_not_ready:
      return "Disk not Ready";
    case FailureKind::disk_media_error:
      return "Disk Media Error";
    case FailureKind::out_of_memory:
      return "Out of memory";
    case FailureKind::out_of_string_space:
      return "Out of string space";
    case FailureKind::bad_index_file:
      return "Bad index file";
  }
  return "Unprintable error";
}

bool is_control_check(FailureKind kind) {
  // Rests on the order of the enumerators: illegal_print_level must stay the last control-file
  // check, and a new check must go before it.
  return kind <= FailureKind::illegal_print_level;
}

Failure::Failure(FailureKind kind, std::string context, int os_error)
    : kind_(kind), context_(std::move(context)), os_error_(os_error) {
  diagnostic_ = std::string(failure_text(kind_));
  // Each part brings its own separator, so with no context and an os_error of 0 the line is just
  // the screen text.
  if (!context_.empty()) diagnostic_ += ": " + context_;
  if (os_error_ != 0) diagnostic_ += std::string(": ") + std::strerror(os_error_);
}

void rethrow_at_item(std::optional<std::uint32_t> item) {
  // A bare throw needs an exception being handled; outside a handler it ends in std::terminate.
  if (!item) throw;
  try {
    throw;
  } catch (ItemMark& mark) {
    // The catch is by reference, so the mark lands on the exception in flight and the bare throw
    // passes on that same object, its full type kept.
    mark.mark_item(*item);
    throw;
  } catch (const std::bad_alloc&) {
    Failure failure(FailureKind::out_of_memory);
    failure.mark_item(*item);
    throw failure;
  }
}

}  // namespace vuvudava
