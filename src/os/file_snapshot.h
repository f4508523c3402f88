// What a file was at one moment (identity, size, modification time), and
// the words and the failure for an input file found to have changed since.

#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "os/host_file.h"

namespace vuvudava {

// What a file was at one moment, as fstat tells it: which file it is, its
// length, and when its contents last changed, to the nanosecond.
struct FileSnapshot {
  FileIdentity identity;
  std::uint64_t size = 0;
  struct timespec modified {};
};

FileSnapshot snapshot_of(const struct stat& status);

// How now differs from then, in words ("its size went from 300 to 150
// bytes"), the changes joined by "; ". Empty when nothing differs.
std::string changes_between(const FileSnapshot& then, const FileSnapshot& now);

// Whether a read of wanted bytes at offset that found got bytes could not have
// been made of a file of size bytes: it ended short of that size, or found
// bytes past it.
inline bool read_misses_size(std::uint64_t offset, std::size_t wanted, std::size_t got,
                             std::uint64_t size) {
  const std::uint64_t end = offset + got;
  return (got < wanted && end < size) || (got != 0 && end > size);
}

// Such a read in words, for a file that held size bytes when the job began.
std::string read_against_size(std::uint64_t offset, std::size_t wanted, std::size_t got,
                              std::uint64_t size);

// The failure of a job whose input record file (at host_path) changed while
// the job read it; how says in what way. A job that went on would write an
// index of records the file no longer holds, or never held.
Failure input_changed(const std::filesystem::path& host_path, std::string_view how);

}  // namespace vuvudava
