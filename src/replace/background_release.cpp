// The closes of files the job is done with, and the drops of the cached pages
// of files it removes at the end, each on a thread that owns the file from the
// hand-over on.

#include "replace/background_release.h"

#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include "base/worker_pool.h"

namespace vuvudava {

void BackgroundRelease::release(HostFile file, FileLock lock) {
  // Shared with the thread's body only to hand it over: once the thread has
  // started, nothing here touches the file again.
  auto owned = std::make_shared<std::pair<HostFile, FileLock>>(std::move(file), std::move(lock));
  try {
    threads_.push_back(start_worker_thread([owned = std::move(owned)]() mutable {
      owned->first.abandon();
      owned->second.release();
      owned.reset();
    }));
  } catch (const std::system_error&) {
    // No thread: the closes happen here, when owned goes.
  }
}

void BackgroundRelease::drop_cached_pages(HostFile file) {
  auto owned = std::make_shared<HostFile>(std::move(file));
  try {
    threads_.push_back(start_worker_thread([owned = std::move(owned)]() mutable {
      owned->drop_cached_pages();
      owned->abandon();
      owned.reset();
    }));
  } catch (const std::system_error&) {
    // No thread: the file is closed here, when owned goes, its pages kept.
  }
}

void BackgroundRelease::wait() noexcept {
  for (std::jthread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace vuvudava
