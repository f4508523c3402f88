// LockFile: the lock of a writer of a file, held on an empty lock file beside
// it ("IDX.TXT.lock") so that the file itself can be replaced while locked.

#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "os/file_lock.h"
#include "os/host_file.h"
#include "os/system_calls.h"

namespace vuvudava {

// The exclusive lock of a writer of a file, held on a lock file beside it
// ("IDX.TXT.lock"), so that the file itself can be replaced by rename, or not
// exist at all, while it is locked. The lock file is made when missing and
// removed by the holder before it gives the lock up; one left by a process
// that was killed is taken over by the next writer. A lock file is an empty
// regular file: anything else under its name is someone's file, which is
// neither taken over nor removed. While it is held it is entered in the
// table of held lock files (held_lock_files.h), for a signal handler that
// ends the process at once to remove it.
class LockFile {
 public:
  // Takes the lock for target: opens or makes the lock file, locks it, and
  // makes sure that the name still leads to the file locked (another writer
  // may have removed it, and a third made a new one, meanwhile); else tries
  // again. A lock another process holds is waited for as wait says. Throws
  // Failure file_already_open once the wait gives up, when the lock file is
  // a file in use, and when its name holds anything but an empty regular file
  // (left as it is), and the file-system failures of making and locking it.
  static LockFile acquire(const std::filesystem::path& target, const std::string& role,
                          std::span<const FileInUse> in_use, SystemCalls& calls,
                          LockWait& wait = no_lock_wait());

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) = delete;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile() { release(); }

  const std::filesystem::path& path() const { return path_; }
  FileIdentity identity() const { return identity_; }
  bool is_held() const { return lock_.is_held(); }
  // Removes the lock file while the lock is still held, if the name still
  // leads to it and it is still empty, then gives the lock up. Later calls do
  // nothing.
  void release() noexcept;

 private:
  LockFile(SystemCalls& calls, std::filesystem::path path, FileIdentity identity, FileLock lock);

  SystemCalls* calls_;
  std::filesystem::path path_;
  FileIdentity identity_;
  FileLock lock_;
  int held_entry_ = -1;  // in the table of held lock files
};

}  // namespace vuvudava
