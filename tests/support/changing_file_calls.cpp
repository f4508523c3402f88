/*
 * Makes one file seem to change by altering the answers of chosen calls. check() counts the calls
 * and notes the calling thread when its call is chosen; the override then takes that note back
 * through take_chosen() once the host has answered. The note is kept by thread because calls of
 * several threads may overlap between the two steps.
 */
#include "support/changing_file_calls.h"

#include <cerrno>
#include <filesystem>
#include <thread>
#include <utility>

namespace vuvudava::testing {

void ChangingFileCalls::end_file_at_read(int nth) {
  const std::lock_guard lock(mutex_);
  read_at_end_ = nth;
}

void ChangingFileCalls::end_file_from_read(int nth) {
  const std::lock_guard lock(mutex_);
  read_at_end_ = nth;
  ends_from_then_on_ = true;
}

void ChangingFileCalls::change_status_at_fstat(int nth, StatusChange change) {
  const std::lock_guard lock(mutex_);
  fstat_changed_ = nth;
  change_ = std::move(change);
}

int ChangingFileCalls::changes_seen() const {
  const std::lock_guard lock(mutex_);
  return seen_;
}

bool ChangingFileCalls::take_chosen() {
  const std::lock_guard lock(mutex_);
  return chosen_threads_.erase(std::this_thread::get_id()) != 0;
}

int ChangingFileCalls::check(SystemCall call, std::string_view path, int) {
  if (std::filesystem::path(path).filename() != file_name_) return 0;
  const std::lock_guard lock(mutex_);
  bool chosen = false;
  // A file that stays cut short changed once, at the first read that saw it.
  bool changed = false;
  // The file's bytes are never cached: every block is read in turn, by the
  // reads counted here.
  if (call == SystemCall::preadv2) return EAGAIN;
  if (call == SystemCall::read || call == SystemCall::pread) {
    changed = ++reads_ == read_at_end_;
    // With read_at_end_ 3 and the lasting end set, read 3 is changed and chosen, while reads 4 and
    // 5 are only chosen, so seen_ grows by one.
    chosen = changed || (ends_from_then_on_ && read_at_end_ != 0 && reads_ > read_at_end_);
  } else if (call == SystemCall::fstat) {
    changed = chosen = ++fstats_ == fstat_changed_;
  }
  if (changed) ++seen_;
  if (chosen) chosen_threads_.insert(std::this_thread::get_id());
  return 0;
}

ssize_t ChangingFileCalls::read(int fd, void* buffer, std::size_t count) {
  const ssize_t got = FilteredSystemCalls::read(fd, buffer, count);
  // take_chosen() stands first so that the note is removed even when the host's read failed; left
  // behind, it would alter this thread's next call. A failure keeps its own result.
  return take_chosen() && got >= 0 ? 0 : got;
}

ssize_t ChangingFileCalls::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  const ssize_t got = FilteredSystemCalls::pread(fd, buffer, count, offset);
  return take_chosen() && got >= 0 ? 0 : got;
}

int ChangingFileCalls::fstat(int fd, struct stat* status) {
  const int result = FilteredSystemCalls::fstat(fd, status);
  if (take_chosen() && result == 0) {
    StatusChange change;
    {
      const std::lock_guard lock(mutex_);
      // Copied under the lock and run outside it, so that the change may itself call
      // changes_seen() without a deadlock.
      change = change_;
    }
    change(*status);
  }
  return result;
}

}  // namespace vuvudava::testing
