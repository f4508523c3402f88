#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "fileio/host_file.h"

namespace vuvudava {

// Allocates on page boundaries: the host copies file data into and out of a
// page-aligned buffer several times faster than into one a few bytes off.
template <typename T>
struct PageAlignedAllocator {
  using value_type = T;
  static constexpr std::size_t alignment = 4096;

  PageAlignedAllocator() = default;
  template <typename U>
  PageAlignedAllocator(const PageAlignedAllocator<U>&) {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{alignment}));
  }
  void deallocate(T* pointer, std::size_t) { ::operator delete(pointer, std::align_val_t{alignment}); }

  template <typename U>
  friend bool operator==(const PageAlignedAllocator&, const PageAlignedAllocator<U>&) {
    return true;
  }
};

// The bytes of a file's read or write buffer.
using FileBytes = std::vector<std::uint8_t, PageAlignedAllocator<std::uint8_t>>;

// A zeroed buffer of bytes for the reads or writes of file. Throws Failure
// out_of_memory when the host has no memory for it.
FileBytes allocate_file_buffer(std::size_t bytes, const HostFile& file);

}  // namespace vuvudava
