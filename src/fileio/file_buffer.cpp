#include "fileio/file_buffer.h"

#include <cerrno>
#include <new>

#include "fileio/failure.h"

namespace vuvudava {

FileBytes allocate_file_buffer(std::size_t bytes, const HostFile& file) {
  try {
    return FileBytes(bytes);
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_memory,
                  "allocating a buffer for " + file.role() + " " + file.host_path().string(),
                  ENOMEM);
  }
}

}  // namespace vuvudava
