// The closes of files the job is done with, and the drops of the cached pages
// of files it removes at the end, each on a thread that owns the file from the
// hand-over on.

#include "replace/background_release.h"

#include <functional>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "base/worker_pool.h"

namespace vuvudava {

namespace {

// Starts a thread that owns owned from here on and runs last(owned) before it
// lets it go. Where the host gives no thread, owned goes here: what it holds
// is closed, and last is not run.
template <typename Owned, typename Last>
void start_owning(std::vector<std::jthread>& threads, Owned owned, Last last) {
  // Shared with the thread's body only to hand it over: once the thread has
  // started, nothing here touches it again.
  auto shared = std::make_shared<Owned>(std::move(owned));
  try {
    threads.push_back(start_worker_thread([shared = std::move(shared), last]() mutable {
      last(*shared);
      shared.reset();
    }));
  } catch (const std::system_error&) {
    // No thread: the body that held owned has gone, and owned with it.
  }
}

}  // namespace

void BackgroundRelease::release(HostFile file, FileLock lock) {
  start_owning(threads_, std::pair(std::move(file), std::move(lock)),
               [](std::pair<HostFile, FileLock>& owned) {
                 owned.first.abandon();
                 owned.second.release();
               });
}

void BackgroundRelease::drop_cached_pages(HostFile file) {
  start_owning(threads_, std::move(file), [](HostFile& owned) {
    owned.drop_cached_pages();
    owned.abandon();
  });
}

void BackgroundRelease::wait() noexcept {
  for (std::jthread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace vuvudava
