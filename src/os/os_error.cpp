// The failure kind for each host error, told apart by whether the action
// writes, and the "<verb> <role> <host path>" context of a file's failure.

#include "os/os_error.h"

#include <cerrno>

namespace vuvudava {
namespace {

// Builds a Failure from a host error number in two independent parts: the kind, chosen from the
// number and from whether the action writes, and the context text, made of the action's verb, the
// role and the path. os_failure joins the two and adds the number itself. Nothing here reads
// errno, so a caller has to pass the value before another call can change it.
bool is_writing(FileAction action) {
  return action == FileAction::creating || action == FileAction::writing ||
         action == FileAction::closing_output || action == FileAction::locking ||
         action == FileAction::replacing;
}

std::string_view verb_for(FileAction action) {
  switch (action) {
    case FileAction::opening:
      return "opening";
    case FileAction::creating:
      return "creating";
    case FileAction::reading:
      return "reading";
    case FileAction::writing:
      return "writing";
    // Both closings read the same in the message; they differ in is_writing, and so in the kind.
    case FileAction::closing_input:
    case FileAction::closing_output:
      return "closing";
    case FileAction::locking:
      return "locking";
    case FileAction::replacing:
      return "replacing";
    case FileAction::flushing:
      return "flushing";
  }
  // Reached only by a value that is none of the enumerators, since each of them returns above.
  return "using";
}

}  // namespace

FailureKind failure_kind_for(FileAction action, int os_error) {
  const bool writing = is_writing(action);
  switch (os_error) {
    case ENOENT:
      return FailureKind::file_not_found;
    // A full disk gives the same kind whatever the action, so a flush that meets ENOSPC is
    // disk_full too.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FailureKind::disk_full;
    case EROFS:
      return FailureKind::disk_write_protect;
    case EACCES:
    case EPERM:
      return writing ? FailureKind::disk_write_protect : FailureKind::bad_file_number;
    case EMFILE:
    case ENFILE:
    case ENOLCK:
      return FailureKind::too_many_files;
    case ENOMEM:
      return FailureKind::out_of_memory;
    case ENAMETOOLONG:
    case EINVAL:
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
      return FailureKind::bad_file_number;
    case ENXIO:
    case ENODEV:
      return FailureKind::disk_not_ready;
    default:
      // EIO, for example, is device_io_error while writing but disk_media_error while reading or
      // flushing, as is_writing does not count flushing.
      return writing ? FailureKind::device_io_error : FailureKind::disk_media_error;
  }
}

std::string file_context(FileAction action, std::string_view role,
                         const std::filesystem::path& host_path) {
  std::string context(verb_for(action));
  context += ' ';
  context += role;
  context += ' ';
  context += host_path.string();
  return context;
}

Failure os_failure(FileAction action, std::string_view role, const std::filesystem::path& host_path,
                   int os_error) {
  return Failure(failure_kind_for(action, os_error), file_context(action, role, host_path),
                 os_error);
}

}  // namespace vuvudava
