// Page-aligned buffers, large ones laid on huge pages by advice to the host,
// and the out-of-memory failure of a file's buffer.

#include "files/file_buffer.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "base/failure.h"

namespace vuvudava {

namespace {

constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
// Buffers of this size or more (the runs of sort entries and their
// workspace) are laid on huge pages where the host allows it: a sort that
// moves entries all over such a buffer would otherwise spend much of its time
// in page faults and address translation.
constexpr std::size_t huge_buffer_bytes = std::size_t{8} << 20;

}  // namespace

FileBytes FileBytes::aligned(std::size_t size, std::size_t alignment) {
  FileBytes buffer;
  if (size == 0) return buffer;
  buffer.bytes_ = std::unique_ptr<std::uint8_t[], Release>(
      static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{alignment})),
      Release{alignment});
  buffer.size_ = size;
  return buffer;
}

FileBytes FileBytes::uninitialised(std::size_t size) {
  if (size >= huge_buffer_bytes) return uninitialised_on_huge_pages(size);
  return aligned(size, alignment);
}

FileBytes FileBytes::uninitialised_on_huge_pages(std::size_t size) {
  if (size < huge_page_bytes) return aligned(size, alignment);
  FileBytes buffer = aligned(size, huge_page_bytes);
  // Advice only: memory of the process, not a file, and nothing is lost when
  // the host has no huge pages to give.
  ::madvise(buffer.data(), size, MADV_HUGEPAGE);
  return buffer;
}

void FileBytes::assign(std::size_t size, std::uint8_t value) {
  *this = uninitialised(size);
  if (size != 0) std::memset(bytes_.get(), value, size);
}

void FileBytes::Release::operator()(std::uint8_t* bytes) const {
  ::operator delete (bytes, std::align_val_t{alignment});
}

namespace {

template <typename Allocate>
FileBytes allocate_for(const HostFile& file, Allocate allocate) {
  try {
    return allocate();
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_memory,
                  "allocating a buffer for " + file.role() + " " + file.host_path().string(),
                  ENOMEM);
  }
}

}  // namespace

FileBytes allocate_file_buffer(std::size_t bytes, const HostFile& file) {
  return allocate_for(file, [bytes] { return FileBytes::uninitialised(bytes); });
}

FileBytes allocate_window_buffer(std::size_t bytes, const HostFile& file) {
  return allocate_for(file, [bytes] { return FileBytes::uninitialised_on_huge_pages(bytes); });
}

}  // namespace vuvudava
