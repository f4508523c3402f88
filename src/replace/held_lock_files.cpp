// The table of held lock files, filled and emptied lock-free so that a
// handler may read it, the removal from a handler of those still empty, and
// the blocking of the interrupt signals.

#include "replace/held_lock_files.h"

#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vuvudava {
namespace {

// A job holds the index's lock file and the sorted file's at most; a test
// process may hold a few more.
constexpr std::size_t table_entries = 8;

enum EntryState : int { free_entry, being_written, held };

struct HeldLockFile {
  // Lock-free, so that a handler may read it; set last, with release order,
  // once the rest is written.
  std::atomic<int> state = free_entry;
  FileIdentity identity;
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

HeldLockFile held_lock_files[table_entries];

}  // namespace

int enter_held_lock_file(const std::filesystem::path& path, FileIdentity identity) noexcept {
  const std::string& text = path.native();
  if (text.size() >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < table_entries; ++i) {
    HeldLockFile& entry = held_lock_files[i];
    int expected = free_entry;
    if (!entry.state.compare_exchange_strong(expected, being_written, std::memory_order_acquire)) {
      continue;
    }
    std::memcpy(entry.path, text.c_str(), text.size() + 1);
    entry.identity = identity;
    entry.state.store(held, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void drop_held_lock_file(int entry) noexcept {
  if (entry < 0 || static_cast<std::size_t>(entry) >= table_entries) return;
  held_lock_files[entry].state.store(free_entry, std::memory_order_release);
}

void remove_held_lock_files() noexcept {
  for (HeldLockFile& entry : held_lock_files) {
    if (entry.state.load(std::memory_order_acquire) != held) continue;
    // The handler runs on the thread that enters and drops the files (the
    // others block the signals), so the entry cannot change under it: the
    // name is removed only while it still leads to the file this process
    // locked, never to another job's lock file made since, and only while it
    // is still empty, as a lock file is.
    struct stat status {};
    if (::lstat(entry.path, &status) == 0 &&
        FileIdentity{status.st_dev, status.st_ino} == entry.identity && status.st_size == 0) {
      ::unlink(entry.path);
    }
  }
}

InterruptsDeferred::InterruptsDeferred() noexcept {
  sigset_t deferred;
  sigemptyset(&deferred);
  for (const int signal_number : interrupt_signals) sigaddset(&deferred, signal_number);
  pthread_sigmask(SIG_BLOCK, &deferred, &previous_);
}

InterruptsDeferred::~InterruptsDeferred() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace vuvudava
