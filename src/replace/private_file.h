// A file of the job's own (the work file), opened locked, empty and of mode
// 0600 in a directory that others may write to, whatever stands under its
// name.

#pragma once

#include <optional>
#include <string>

#include "os/file_lock.h"
#include "os/host_file.h"
#include "os/host_path.h"

namespace vuvudava {

// A file of the job's own, open for writing, with the lock that keeps other
// jobs off it.
struct PrivateFile {
  HostFile file;
  FileLock lock;
  // The earlier file of the job's own that a new one took the name of, still
  // open and locked, its name gone: what it holds goes back to the host when
  // the last of the two is closed, which the job can do off its way.
  std::optional<HostFile> earlier_file;
  FileLock earlier_lock;
};

// The permissions of a private file: its owner may read and write it, nobody
// else may do anything with it.
inline constexpr mode_t private_file_mode = 0600;

// Opens the file of the name host_path for writing as a file of the job's own,
// in a directory that others may be able to write to: locked, empty and of
// mode 0600.
//
// - A regular file with one link that belongs to the job's user (the
//   effective user ID) is the job's own: opened without truncation and
//   locked (a lock another job holds is waited for as wait says, and is
//   Failure file_already_open once it gives up), so that jobs that share the
//   name keep each other off it. One of a few MiB at most is narrowed to
//   0600 and cut to length 0. A longer one gives its name to a new file,
//   made unnamed, of mode 0600 and locked before it is named; the earlier
//   one comes back in earlier_file, so that cutting it short costs the caller
//   nothing now (where no new file can be made there or the name cannot be
//   removed, it is narrowed and cut to length 0 in place). After the lock the
//   name is looked at anew, as it may have changed meanwhile (a job that gave
//   it to a new file).
// - Such a file of another user is never written, narrowed or read: where the
//   job may open it, it is opened read-only and locked as above, so that a job
//   of that user at work in it keeps this one off; then it is removed and a
//   new file created in its place. Where it cannot be removed (a sticky
//   directory, EPERM or EACCES) it is Failure file_already_open, saying whose
//   file it is.
// - A missing name gets a new file, created with O_CREAT | O_EXCL | O_NOFOLLOW.
// - Anything else under the name (a symbolic link, also a dangling one, a file
//   with more than one link, a FIFO, a device, a socket) is removed and a new
//   file created in its place; so is a file of the job's user whose
//   permissions cannot be narrowed (on a file system without such bits).
// - A directory is Failure bad_file_number and is left alone.
//
// A symbolic link is never followed, so what it leads to is never opened. The
// name is looked at with lstat before it is opened, and what was opened is
// checked again with fstat: a name changed in between is looked at anew (what
// was put there meanwhile, a FIFO or a file of several links, has been opened
// without truncation or waiting, and is closed unwritten), and one that keeps
// changing is Failure bad_file_number.
PrivateFile open_private_file(const HostPath& host_path, const std::string& role,
                              LockWait& wait = no_lock_wait());

}  // namespace vuvudava
