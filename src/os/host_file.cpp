// The opens, reads, writes, locks, flushes and closes of a HostFile, each
// retried on EINTR and failing with the file's role and path; unnamed files
// named by linking their /proc/self/fd entry.

#include "os/host_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/failure.h"
#include "os/file_snapshot.h"
#include "os/os_error.h"

namespace vuvudava {
namespace {

// O_NONBLOCK keeps the open of a FIFO or device from waiting; it is taken off
// again once the file is known to be usable. Nothing is truncated at open: a
// file is locked before it loses its contents.
constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
// Leaves out O_TRUNC, so the old contents stay until truncate(). With O_NONBLOCK a FIFO that has
// no reader makes the open fail at once instead of waiting for one.
constexpr int write_flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK;
// O_EXCL makes the open fail with EEXIST when the name exists, even as a dangling symbolic link.
// What it opens is always a fresh regular file, so O_NONBLOCK has no use here.
constexpr int new_file_flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
// O_EXCL must stay out: together with O_TMPFILE it would forbid the later linkat in link_as().
constexpr int unnamed_file_flags = O_RDWR | O_TMPFILE | O_CLOEXEC;
// The process's umask is taken off this: under umask 022 a new file gets 0644.
constexpr mode_t new_file_mode = 0666;

// Gives the descriptor, or -1 with errno still set for the caller to judge. mode counts only when
// the flags can create a file.
int open_retrying(SystemCalls& calls, const std::filesystem::path& host_path, int flags,
                  mode_t mode = new_file_mode) {
  int fd = -1;
  do {
    fd = calls.open(host_path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string_view kind_of_file(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The name under which the process reaches its descriptor fd; linking that
// name gives an unnamed file a name without special privileges.
std::string descriptor_path(int fd) {
  // Descriptor 7 gives "/proc/self/fd/7".
  return "/proc/self/fd/" + std::to_string(fd);
}

// For calls that return 0 on success; any other failure than EINTR comes back with errno intact.
// Calls that return a count do not belong here: a positive count with an old EINTR left in errno
// would be repeated.
template <typename Call>
int retrying(Call call) {
  int result = 0;
  do {
    result = call();
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

// stat follows symbolic links, so a link and its target give the same identity, as do two hard
// links to one file.
std::optional<FileIdentity> identity_of(const std::filesystem::path& host_path,
                                        SystemCalls& calls) {
  struct stat status {};
  if (calls.stat(host_path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

void refuse_if_in_use(const std::optional<FileIdentity>& identity,
                      std::span<const FileInUse> in_use, std::string_view role,
                      const std::filesystem::path& host_path) {
  if (!identity) return;
  for (const FileInUse& file : in_use) {
    // Device and inode are compared, not paths, so that another spelling or a link to a file in
    // use is caught too.
    if (file.identity == *identity) {
      throw Failure(FailureKind::file_already_open,
                    file_context(FileAction::creating, role, host_path) + ": it is " +
                        std::string(file.what));
    }
  }
}

void sync_directory(const std::filesystem::path& directory, std::string_view role,
                    SystemCalls& calls) {
  const std::string what = "directory of the " + std::string(role);
  // A bare file name has an empty parent path, which open would refuse; it means the current
  // directory.
  const std::filesystem::path path = directory.empty() ? "." : directory;
  const int fd = open_retrying(calls, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) throw os_failure(FileAction::flushing, what, path, errno);
  const int result = retrying([&] { return calls.fsync(fd); });
  // Kept before close, which may overwrite errno.
  const int error = errno;
  calls.close(fd);
  // Some file systems have nothing to flush for a directory and say so.
  if (result != 0 && error != EINVAL && error != ENOTSUP) {
    throw os_failure(FileAction::flushing, what, path, error);
  }
}

std::optional<FileIdentity> entry_identity_of(const std::filesystem::path& host_path,
                                              SystemCalls& calls) {
  struct stat status {};
  if (calls.lstat(host_path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

// Takes ownership of fd. The functions that open build the object before they call take_status(),
// so that the destructor closes the descriptor when the status is refused.
HostFile::HostFile(SystemCalls& calls, int fd, std::filesystem::path host_path, std::string role,
                   bool for_writing)
    : calls_(&calls),
      fd_(fd),
      for_writing_(for_writing),
      host_path_(std::move(host_path)),
      role_(std::move(role)) {}

HostFile HostFile::open_for_reading(const std::filesystem::path& host_path, std::string role,
                                    SystemCalls& calls) {
  const int fd = open_retrying(calls, host_path, read_flags);
  if (fd < 0) throw os_failure(FileAction::opening, role, host_path, errno);
  // role is moved only here, after the last message that needs it as a local; from now on failures
  // name the file through role_.
  HostFile file(calls, fd, host_path, std::move(role), false);
  file.take_status();
  return file;
}

// A caller that writes without truncate() keeps the old tail: 10 bytes written to a 100-byte file
// leave the last 90 as they were.
HostFile HostFile::open_for_writing(const std::filesystem::path& host_path, std::string role,
                                    SystemCalls& calls) {
  const int fd = open_retrying(calls, host_path, write_flags);
  if (fd < 0) throw os_failure(FileAction::creating, role, host_path, errno);
  HostFile file(calls, fd, host_path, std::move(role), true);
  file.take_status();
  return file;
}

std::optional<HostFile> HostFile::create_new(const std::filesystem::path& host_path,
                                             std::string role, SystemCalls& calls) {
  const int fd = open_retrying(calls, host_path, new_file_flags);
  if (fd < 0) {
    // A taken name is an answer, not a failure: the caller may choose another name. Every other
    // refusal throws.
    if (errno == EEXIST) return std::nullopt;
    throw os_failure(FileAction::creating, role, host_path, errno);
  }
  HostFile file(calls, fd, host_path, std::move(role), true);
  file.take_status();
  return file;
}

std::optional<HostFile> HostFile::create_unnamed(const std::filesystem::path& directory,
                                                 std::filesystem::path known_as, std::string role,
                                                 SystemCalls& calls) {
  const std::filesystem::path where = directory.empty() ? "." : directory;
  const int fd = open_retrying(calls, where, unnamed_file_flags);
  if (fd < 0) {
    // The file system has no unnamed files (EOPNOTSUPP), or the kernel does
    // not know the flag and takes the directory for the file (EISDIR, EINVAL).
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
    throw os_failure(FileAction::creating, role, known_as, errno);
  }
  HostFile file(calls, fd, std::move(known_as), std::move(role), true);
  file.take_status();
  // Without the descriptor's name the file could never be named.
  struct stat status {};
  // stat follows the /proc entry to the open file itself, so the identities agree when link_as()
  // can use that entry. When /proc is not mounted, stat fails; returning then closes the
  // descriptor, and the unnamed file vanishes with it.
  if (calls.stat(descriptor_path(fd).c_str(), &status) != 0 ||
      FileIdentity{status.st_dev, status.st_ino} != file.identity()) {
    return std::nullopt;
  }
  return file;
}

// Only a refused open is reported through os_error. A file that opens but is then refused by
// take_status(), such as a directory, still throws, with os_error already 0.
std::optional<HostFile> HostFile::try_open(const std::filesystem::path& host_path, std::string role,
                                           SystemCalls& calls, int flags, mode_t mode,
                                           int& os_error) {
  const int fd = open_retrying(calls, host_path, flags | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) {
    os_error = errno;
    return std::nullopt;
  }
  os_error = 0;
  // The access mode is a value under the O_ACCMODE mask, not a bit: O_RDONLY is 0 and cannot be
  // tested with a plain &. O_RDWR counts as writing.
  HostFile file(calls, fd, host_path, std::move(role), (flags & O_ACCMODE) != O_RDONLY);
  file.take_status();
  return file;
}

// Leaves no room for a lock between open and truncation; a caller that must lock first uses
// open_for_writing(), lock() and truncate() in that order.
HostFile HostFile::create_for_writing(const std::filesystem::path& host_path, std::string role,
                                      SystemCalls& calls) {
  HostFile file = open_for_writing(host_path, std::move(role), calls);
  file.truncate();
  return file;
}

// Must run once on every new descriptor before it is used: it fills the fields that the later
// checks compare against, and makes reads and writes wait again.
void HostFile::take_status() {
  const FileAction action = for_writing_ ? FileAction::creating : FileAction::opening;
  struct stat status {};
  if (calls_->fstat(fd_, &status) != 0) throw os_failure(action, role_, host_path_, errno);
  // A directory can be opened read-only without error, so it has to be refused here.
  if (S_ISDIR(status.st_mode)) {
    throw Failure(FailureKind::bad_file_number, file_context(action, role_, host_path_), EISDIR);
  }
  // Reading needs a regular file: its length is taken at open and records are
  // read by offset. Output may go to a device or FIFO.
  regular_ = S_ISREG(status.st_mode);
  if (!for_writing_ && !regular_) {
    throw Failure(FailureKind::bad_file_number, file_context(action, role_, host_path_) + ": " +
                                                    std::string(kind_of_file(status.st_mode)) +
                                                    ", not a regular file");
  }
  // F_SETFL replaces the whole set of status flags, so the present ones are read first and only
  // O_NONBLOCK is removed. Left on, it would make a write to a full FIFO fail with EAGAIN, which
  // write_all() treats as an error.
  const int flags = calls_->fcntl(fd_, F_GETFL, 0);
  if (flags < 0 || calls_->fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    throw os_failure(action, role_, host_path_, errno);
  }
  // st_size is a length in bytes only for a regular file; anything else counts as 0.
  size_at_open_ = regular_ ? static_cast<std::uint64_t>(status.st_size) : 0;
  identity_ = FileIdentity{status.st_dev, status.st_ino};
  link_count_ = static_cast<std::uint64_t>(status.st_nlink);
  // The mask drops the file type and keeps the set-ID and sticky bits: 0100644 becomes 0644.
  permissions_ = status.st_mode & 07777;
  modified_at_open_ = status.st_mtim;
}

// Asks the descriptor, not the path. The comparison is with the values taken by take_status(),
// except that truncate() sets the size to 0.
void HostFile::check_unchanged() {
  struct stat status {};
  if (calls_->fstat(fd_, &status) != 0) {
    throw os_failure(FileAction::reading, role_, host_path_, errno);
  }
  const std::string changes =
      changes_between({identity_, size_at_open_, modified_at_open_}, snapshot_of(status));
  if (!changes.empty()) throw input_changed(host_path_, changes);
}

HostFile HostFile::reopen_for_reading(std::uint64_t written_length) const {
  const std::string context = file_context(FileAction::opening, role_, host_path_);
  int error = 0;
  // O_NOFOLLOW: a link put in its place is not followed, whatever it leads to.
  std::optional<HostFile> file =
      try_open(host_path_, role_, *calls_, O_RDONLY | O_NOFOLLOW, 0, error);
  if (!file) {
    // With O_NOFOLLOW, open reports a symbolic link as the last part of the path with ELOOP.
    if (error == ELOOP) {
      throw Failure(FailureKind::bad_file_number,
                    context + ": a symbolic link has taken its name since it was written");
    }
    throw os_failure(FileAction::opening, role_, host_path_, error);
  }
  if (file->identity() != identity_) {
    throw Failure(FailureKind::bad_file_number,
                  context + ": another file has taken its name since it was written");
  }
  // A longer file passes; only missing bytes count. With 4096 bytes written and 4000 found, this
  // throws.
  if (file->size_at_open() < written_length) {
    throw Failure(FailureKind::disk_media_error,
                  context + ": it holds " + std::to_string(file->size_at_open()) + " of the " +
                      std::to_string(written_length) + " bytes written to it");
  }
  // From here on check_not_short() holds each read of the new object to this length, in case the
  // file shrinks after the check above.
  file->required_length_ = written_length;
  // The move is spelled out because *file is not a local variable and a HostFile cannot be copied.
  return std::move(*file);
}

// Leaves other with fd_ -1, so that its destructor does not close the descriptor now owned here. A
// new field must be carried over here and in the move assignment alike.
HostFile::HostFile(HostFile&& other) noexcept
    : calls_(other.calls_),
      fd_(std::exchange(other.fd_, -1)),
      for_writing_(other.for_writing_),
      regular_(other.regular_),
      host_path_(std::move(other.host_path_)),
      role_(std::move(other.role_)),
      size_at_open_(other.size_at_open_),
      identity_(other.identity_),
      link_count_(other.link_count_),
      permissions_(other.permissions_),
      modified_at_open_(other.modified_at_open_),
      held_to_state_at_open_(other.held_to_state_at_open_),
      required_length_(other.required_length_),
      read_position_(other.read_position_) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak if it were overwritten. The test for self-assignment
    // keeps this from closing the very descriptor that is to be kept.
    abandon();
    calls_ = other.calls_;
    fd_ = std::exchange(other.fd_, -1);
    for_writing_ = other.for_writing_;
    regular_ = other.regular_;
    host_path_ = std::move(other.host_path_);
    role_ = std::move(other.role_);
    size_at_open_ = other.size_at_open_;
    identity_ = other.identity_;
    link_count_ = other.link_count_;
    permissions_ = other.permissions_;
    modified_at_open_ = other.modified_at_open_;
    held_to_state_at_open_ = other.held_to_state_at_open_;
    required_length_ = other.required_length_;
    read_position_ = other.read_position_;
  }
  return *this;
}

HostFile::~HostFile() {
  abandon();
}

void HostFile::abandon() noexcept {
  // fd_ becomes -1 before the call, so a second abandon() or a later close() cannot close a number
  // that the system has since given to another file.
  if (fd_ >= 0) calls_->close(std::exchange(fd_, -1));
}

// flock belongs to the open file, which both descriptors share. The lock therefore outlasts
// close() of this object for as long as the copy stays open, which reopen_for_reading() relies on.
FileLock HostFile::lock(LockWait& wait) {
  // The lock lives on a descriptor of its own that shares this open file.
  const int copy = calls_->dup(fd_);
  if (copy < 0) throw os_failure(FileAction::locking, role_, host_path_, errno);
  FileLock held(*calls_, copy);
  // LOCK_NB makes a held lock come back as EWOULDBLOCK at once, so that wait decides how long to
  // go on, not the kernel. An interrupted call is repeated without asking wait.
  while (calls_->flock(copy, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) throw os_failure(FileAction::locking, role_, host_path_, errno);
    if (!wait.wait_again(host_path_, role_)) {
      throw Failure(
          FailureKind::file_already_open,
          file_context(FileAction::locking, role_, host_path_) + ": another job holds it");
    }
  }
  return held;
}

// Belongs before the first write: the write position does not move, so cutting the file after 100
// bytes were written would make the next write start at byte 100, behind a gap of zeros.
void HostFile::truncate() {
  if (!regular_) return;
  const int result = retrying([&] { return calls_->ftruncate(fd_, 0); });
  if (result != 0) throw os_failure(FileAction::creating, role_, host_path_, errno);
  size_at_open_ = 0;
}

void HostFile::sync() {
  if (retrying([&] { return calls_->fsync(fd_); }) == 0) return;
  // A regular file gets no such leave: there the same errors mean that the data may not have
  // reached the disk.
  if (!regular_ && (errno == EINVAL || errno == ENOTSUP)) return;
  throw os_failure(FileAction::flushing, role_, host_path_, errno);
}

void HostFile::start_writeback(std::uint64_t offset, std::uint64_t bytes) noexcept {
  if (!regular_ || fd_ < 0) return;
  // Starts the writing of dirty pages only; it neither waits for them nor flushes the file's
  // metadata, so it cannot replace sync(). The result is ignored on purpose.
  calls_->sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(bytes),
                          SYNC_FILE_RANGE_WRITE);
}

void HostFile::drop_cached_pages() noexcept {
  if (!regular_ || fd_ < 0) return;
  // Length 0 means up to the end of the file. Pages not yet written to the disk are not dropped,
  // so this does most after sync().
  calls_->posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
}

void HostFile::take_mode_of(const struct stat& earlier) {
  // Owner and group first: a change of owner clears the set-user-ID bits.
  if (calls_->fchown(fd_, earlier.st_uid, earlier.st_gid) != 0) {
    // An ordinary process may not give a file away but may set a group it belongs to. So after
    // EPERM the group is tried alone, with owner -1 meaning unchanged. A second EPERM is accepted
    // as well; any other error throws.
    if (errno != EPERM ||
        (calls_->fchown(fd_, static_cast<uid_t>(-1), earlier.st_gid) != 0 && errno != EPERM)) {
      throw os_failure(FileAction::creating, role_, host_path_, errno);
    }
  }
  // A file system that keeps no permission bits says EPERM; the new file
  // then has what that file system gives every file.
  try_set_permissions(earlier.st_mode & 07777);
}

bool HostFile::link_as(const std::filesystem::path& host_path) {
  const std::string name = descriptor_path(fd_);
  // AT_SYMLINK_FOLLOW makes linkat link the open file rather than the /proc entry, which is itself
  // a symbolic link. linkat never replaces an existing name, hence EEXIST for one that is taken.
  if (retrying([&] {
        return calls_->linkat(AT_FDCWD, name.c_str(), AT_FDCWD, host_path.c_str(),
                              AT_SYMLINK_FOLLOW);
      }) == 0) {
    // Later messages and reopen_for_reading() use the real name from now on.
    host_path_ = host_path;
    return true;
  }
  if (errno == EEXIST) return false;
  throw os_failure(FileAction::replacing, role_, host_path, errno);
}

// Unlike the mode given at open, this one is not reduced by the umask. permissions() follows only
// when the change succeeds.
bool HostFile::try_set_permissions(mode_t mode) {
  if (calls_->fchmod(fd_, mode) != 0) {
    if (errno == EPERM) return false;
    throw os_failure(FileAction::creating, role_, host_path_, errno);
  }
  permissions_ = mode;
  return true;
}

// Reads until out is full or the file ends, taking each piece the host hands
// over; read_piece(buffer, bytes, done) is one read or pread call.
template <typename ReadPiece>
std::size_t HostFile::read_fully(std::span<std::uint8_t> out, ReadPiece read_piece) {
  std::size_t total = 0;
  // One call may hand over less than asked: of 100 bytes, 60 may come first, and the next call
  // then asks for 40 at buffer position 60. An empty out makes no call at all.
  while (total < out.size()) {
    const ssize_t got = read_piece(out.data() + total, out.size() - total, total);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw os_failure(FileAction::reading, role_, host_path_, errno);
    }
    // Zero bytes for a non-empty request is the end of the file; the callers judge through
    // check_not_short() whether it came too early.
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

void HostFile::check_not_short(std::uint64_t offset, std::size_t wanted, std::size_t got) const {
  if (held_to_state_at_open_ && read_misses_size(offset, wanted, got, size_at_open_)) {
    throw input_changed(host_path_, read_against_size(offset, wanted, got, size_at_open_));
  }
  // A short read is fine once it reaches the required length. With 1000 bytes required, a read of
  // 200 at 900 that gets 100 ends at 1000 and passes; one that gets 50 ends at 950 and throws. A
  // required length of 0 lets every short read pass.
  if (got == wanted || offset + got >= required_length_) return;
  throw Failure(FailureKind::disk_media_error,
                file_context(FileAction::reading, role_, host_path_) + ": a read of " +
                    std::to_string(wanted) + " bytes at byte " + std::to_string(offset) +
                    " found " + std::to_string(got) + ": the file ends before the " +
                    std::to_string(required_length_) + " bytes written to it");
}

std::size_t HostFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  const std::size_t got =
      read_fully(out, [&](std::uint8_t* buffer, std::size_t bytes, std::size_t done) {
        // pread leaves the descriptor's position alone, so read_at() can be mixed with
        // read_next(). done moves the offset on after a partial read.
        return calls_->pread(fd_, buffer, bytes, static_cast<off_t>(offset + done));
      });
  check_not_short(offset, out.size(), got);
  return got;
}

std::size_t HostFile::read_next(std::span<std::uint8_t> out) {
  const std::size_t got =
      read_fully(out, [&](std::uint8_t* buffer, std::size_t bytes, std::size_t) {
        return calls_->read(fd_, buffer, bytes);
      });
  // Checked before read_position_ moves, since the check needs the offset at which this read
  // began.
  check_not_short(read_position_, out.size(), got);
  read_position_ += got;
  return got;
}

bool HostFile::read_at_if_cached(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // An empty request is never a hit, so the caller falls back to an ordinary read.
  if (out.empty()) return false;
  ssize_t got = -1;
  try {
    // RWF_NOWAIT makes the call return what is cached, or fail with EAGAIN, rather than wait for
    // the disk. Like pread it leaves the position alone, which is why skip_next() exists.
    got = calls_->preadv2(fd_, out.data(), out.size(), static_cast<off_t>(offset), RWF_NOWAIT);
  } catch (...) {
    // A call stopped before it was made has read nothing.
    return false;
  }
  // Part of the bytes counts as a miss, though out may already be partly overwritten; its contents
  // mean something only after true.
  if (got < 0 || static_cast<std::size_t>(got) != out.size()) return false;
  return !(held_to_state_at_open_ &&
           read_misses_size(offset, out.size(), out.size(), size_at_open_));
}

void HostFile::skip_next(std::uint64_t bytes) {
  const std::uint64_t position = read_position_ + bytes;
  // Moves the descriptor's own position, which read() uses, along with read_position_; if only one
  // moved, read_next() would check its reads against the wrong offset. The field changes only
  // after lseek succeeds.
  if (calls_->lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
    throw os_failure(FileAction::reading, role_, host_path_, errno);
  }
  read_position_ = position;
}

void HostFile::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t total = 0;
  while (total < bytes.size()) {
    // A write may take only part: of 100 bytes, 60 may go first and the other 40 with the next
    // call. When a later piece fails, the earlier ones are already in the file.
    const ssize_t put = calls_->write(fd_, bytes.data() + total, bytes.size() - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw os_failure(FileAction::writing, role_, host_path_, errno);
    }
    // A write that takes nothing of a non-empty request has run out of room.
    if (put == 0) throw os_failure(FileAction::writing, role_, host_path_, ENOSPC);
    total += static_cast<std::size_t>(put);
  }
}

void HostFile::close() {
  // A second close() does nothing, and neither does the destructor after this one.
  if (fd_ < 0) return;
  // The descriptor is gone after close whatever it returns; EINTR is no loss.
  const int result = calls_->close(std::exchange(fd_, -1));
  // Some file systems report a failed write only at close, so the result matters for output and is
  // not dropped as in abandon().
  if (result != 0 && errno != EINTR) {
    throw os_failure(for_writing_ ? FileAction::closing_output : FileAction::closing_input, role_,
                     host_path_, errno);
  }
}

}  // namespace vuvudava
