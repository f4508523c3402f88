#include "fileio/file_buffer.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "fileio/failure.h"

namespace vuvudava {

FileBytes FileBytes::uninitialised(std::size_t size) {
  FileBytes buffer;
  if (size == 0) return buffer;
  buffer.bytes_.reset(
      static_cast<std::uint8_t*>(::operator new(size, std::align_val_t{alignment})));
  buffer.size_ = size;
  return buffer;
}

void FileBytes::assign(std::size_t size, std::uint8_t value) {
  *this = uninitialised(size);
  if (size != 0) std::memset(bytes_.get(), value, size);
}

void FileBytes::Release::operator()(std::uint8_t* bytes) const {
  ::operator delete(bytes, std::align_val_t{alignment});
}

FileBytes allocate_file_buffer(std::size_t bytes, const HostFile& file) {
  try {
    return FileBytes::uninitialised(bytes);
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_memory,
                  "allocating a buffer for " + file.role() + " " + file.host_path().string(),
                  ENOMEM);
  }
}

}  // namespace vuvudava
