// FileBytes, the page-aligned byte buffer that every file read and write goes
// through (large ones on huge pages), and its allocation for a file, where
// running out of memory is a Failure naming the file.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "os/host_file.h"

namespace vuvudava {

// A byte buffer on a page boundary: the host copies file data into and
// out of a page-aligned buffer several times faster than into one a few bytes
// off. It is a contiguous range, so it converts to std::span.
class FileBytes {
 public:
  static constexpr std::size_t alignment = 4096;

  FileBytes() = default;
  // size bytes, all zero.
  explicit FileBytes(std::size_t size) { assign(size, 0); }

  // A buffer whose bytes are left as they come, for bytes that are always
  // written before they are read; on huge pages when it is large.
  static FileBytes uninitialised(std::size_t size);
  // The same for a large buffer whose bytes are reached all over, not in
  // order (a window of records put in place one by one): on huge pages where
  // the host gives them, as a page-table walk for most accesses would cost
  // more than the copy itself.
  static FileBytes uninitialised_on_huge_pages(std::size_t size);

  // A new buffer of size bytes, each set to value.
  void assign(std::size_t size, std::uint8_t value);

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* begin() { return data(); }
  std::uint8_t* end() { return data() + size_; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  std::uint8_t& operator[](std::size_t index) { return bytes_[index]; }
  std::uint8_t operator[](std::size_t index) const { return bytes_[index]; }

 private:
  struct Release {
    std::size_t alignment;
    void operator()(std::uint8_t* bytes) const;
  };
  static FileBytes aligned(std::size_t size, std::size_t alignment);
  std::unique_ptr<std::uint8_t[], Release> bytes_{nullptr, Release{alignment}};
  std::size_t size_ = 0;
};

// A buffer of bytes for the reads or writes of file, not zeroed: its users only
// look at bytes a read or a write has put there, so zeroing would only cost a
// pass over the buffer and fault in pages never used. Throws Failure
// out_of_memory when the host has no memory for it.
FileBytes allocate_file_buffer(std::size_t bytes, const HostFile& file);
// The same on huge pages (FileBytes::uninitialised_on_huge_pages).
FileBytes allocate_window_buffer(std::size_t bytes, const HostFile& file);

}  // namespace vuvudava
