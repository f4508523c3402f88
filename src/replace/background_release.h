// Files given back to the host on threads of their own: what the close of a
// large removed file costs (its blocks and cached pages freed), and the
// cached pages of a file to be removed at the end, are not spent on the job's
// way, and are waited for only when the job's files go.

#pragma once

#include <thread>
#include <vector>

#include "os/file_lock.h"
#include "os/host_file.h"

namespace vuvudava {

// Closes files that the job is done with on threads of its own, each file
// owned by its thread from the hand-over on. The destructor waits for every
// close, so that none outlives the job's files.
class BackgroundRelease {
 public:
  BackgroundRelease() = default;
  BackgroundRelease(BackgroundRelease&&) noexcept = default;
  BackgroundRelease& operator=(BackgroundRelease&&) noexcept = default;
  BackgroundRelease(const BackgroundRelease&) = delete;
  BackgroundRelease& operator=(const BackgroundRelease&) = delete;
  ~BackgroundRelease() { wait(); }

  // Closes file and gives up lock, which shares its open file, on a thread.
  // Where the host gives no thread, closes them here.
  void release(HostFile file, FileLock lock = {});
  // Drops the cached pages of file (HostFile::drop_cached_pages), a file that
  // the job removes at its end, on a thread, and closes it there; its removal
  // then has only its blocks to free. Where the host gives no thread, only
  // closes it: the pages then go with the file, as they would have.
  void drop_cached_pages(HostFile file);
  // Waits for every close (and drop) handed over so far.
  void wait() noexcept;

 private:
  std::vector<std::jthread> threads_;
};

}  // namespace vuvudava
