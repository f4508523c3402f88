// The turning of a host error number into the program's failure: the
// action being done to a file, the failure kind it leads to, and the
// context that names the file.

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace vuvudava {

// What the file layer was doing to a host file when the host refused.
enum class FileAction : std::uint8_t {
  opening,   // opening an existing file for reading
  creating,  // creating or truncating a file for writing
  reading,
  writing,
  closing_input,   // closing a file that was only read
  closing_output,  // closing a file that was written
  locking,         // taking the lock that keeps another job off a file
  replacing,       // putting a finished file in the place of its name
  flushing,        // making what was written reach the disk (fsync)
};

// The failure kind for a host error number met during action. Writing actions
// and reading actions differ: a refused permission on a write is a write
// protect, on a read a file the host will not let us use. A flush that fails
// is a failure of the disk, unless the disk is full.
FailureKind failure_kind_for(FileAction action, int os_error);

// "<verb> <role> <host path>", e.g. "writing work file /data/$$$.TMP".
std::string file_context(FileAction action, std::string_view role,
                         const std::filesystem::path& host_path);

// The failure for a host error met during action: its kind, the context above
// and the error number, so that the diagnostic shows the host's reason.
Failure os_failure(FileAction action, std::string_view role, const std::filesystem::path& host_path,
                   int os_error);

}  // namespace vuvudava
