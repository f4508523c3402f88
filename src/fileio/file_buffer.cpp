#include "fileio/file_buffer.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "fileio/failure.h"

namespace vuvudava {

namespace {

// Buffers of this size or more (the runs of sort entries and their
// workspace) are laid on huge pages where the host allows it: a sort that
// moves entries all over such a buffer would otherwise spend much of its time
// in page faults and address translation.
constexpr std::size_t huge_buffer_bytes = std::size_t{8} << 20;
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

std::size_t alignment_for(std::size_t size) {
  return size >= huge_buffer_bytes ? huge_page_bytes : FileBytes::alignment;
}

}  // namespace

FileBytes FileBytes::uninitialised(std::size_t size) {
  FileBytes buffer;
  if (size == 0) return buffer;
  const std::size_t aligned = alignment_for(size);
  buffer.bytes_ = {static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{aligned})),
                   Release{size}};
  buffer.size_ = size;
  if (aligned == huge_page_bytes) {
    // Only advice: a host without huge pages gives ordinary ones.
    ::madvise(buffer.bytes_.get(), size / huge_page_bytes * huge_page_bytes, MADV_HUGEPAGE);
  }
  return buffer;
}

void FileBytes::assign(std::size_t size, std::uint8_t value) {
  *this = uninitialised(size);
  if (size != 0) std::memset(bytes_.get(), value, size);
}

void FileBytes::Release::operator()(std::uint8_t* bytes) const {
  ::operator delete (bytes, std::align_val_t{alignment_for(size)});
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
