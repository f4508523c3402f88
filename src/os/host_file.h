// HostFile, an open host file descriptor through the system-call seam, that
// turns every refused call into a Failure naming the file; also file
// identities, the refusal of a file the job has in use, and directory flushes.

#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/file_lock.h"
#include "os/host_path.h"
#include "os/system_calls.h"

namespace vuvudava {

// Which host file two names lead to, whatever their spelling.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of an existing host file, or nothing when there is none.
std::optional<FileIdentity> identity_of(const std::filesystem::path& host_path,
                                        SystemCalls& calls = host_system_calls());
// The same for the name's own entry: a symbolic link's, not its target's.
std::optional<FileIdentity> entry_identity_of(const std::filesystem::path& host_path,
                                              SystemCalls& calls = host_system_calls());

// A file the job has open, which no file it writes may be: its identity and
// how a diagnostic names it ("the input record file").
struct FileInUse {
  FileIdentity identity;
  std::string_view what;
};

// Throws Failure file_already_open, with a context that says which file it is
// ("creating index file IDX.TXT: it is the input record file"), when identity
// is that of a file in use; does nothing for no identity.
void refuse_if_in_use(const std::optional<FileIdentity>& identity,
                      std::span<const FileInUse> in_use, std::string_view role,
                      const std::filesystem::path& host_path);

// Makes the names of a directory reach the disk (fsync of the directory), so
// that a rename done there survives a power loss. role names the file whose
// name changed. A file system that cannot flush a directory is no failure.
void sync_directory(const std::filesystem::path& directory, std::string_view role,
                    SystemCalls& calls);

// An open host file descriptor, closed when the object goes. Every system call
// of the file layer goes through the SystemCalls the file was opened with; a
// failing call throws Failure with the message for its errno and a context
// naming the role and the host path, e.g. "writing index file /data/IDX.TXT".
class HostFile {
 public:
  // Opens an existing regular file read-only. role names it for diagnostics
  // ("control file", "input record file", "work file").
  static HostFile open_for_reading(const std::filesystem::path& host_path, std::string role,
                                   SystemCalls& calls = host_system_calls());
  // The same, through the calls with which the path was found.
  static HostFile open_for_reading(const HostPath& host_path, std::string role) {
    return open_for_reading(host_path, std::move(role), host_path.system_calls());
  }
  // Opens a file for writing at its start, creating it empty when it is
  // missing. An existing file keeps its contents until truncate(), so that it
  // can be locked first.
  static HostFile open_for_writing(const std::filesystem::path& host_path, std::string role,
                                   SystemCalls& calls = host_system_calls());
  // Creates a new empty file for writing (and reading back); nothing when a
  // file of that name already exists.
  static std::optional<HostFile> create_new(const std::filesystem::path& host_path,
                                            std::string role,
                                            SystemCalls& calls = host_system_calls());
  // Creates an unnamed regular file in directory (O_TMPFILE) for writing and
  // reading back, to be given a name by link_as() once it is complete, so that
  // a process that dies before leaves nothing behind. known_as is the path
  // that diagnostics name meanwhile. Nothing when the host cannot make such a
  // file there or could not name it later; a named file is to be used then.
  static std::optional<HostFile> create_unnamed(const std::filesystem::path& directory,
                                                std::filesystem::path known_as, std::string role,
                                                SystemCalls& calls = host_system_calls());
  // Creates the file, or truncates an existing one, for writing.
  static HostFile create_for_writing(const std::filesystem::path& host_path, std::string role,
                                     SystemCalls& calls = host_system_calls());
  // Opens host_path with open flags (O_CLOEXEC and O_NONBLOCK are added; mode
  // for O_CREAT), for writing unless the flags say read-only, and takes its
  // status like the opens above. When the open itself is refused: nothing, and
  // os_error holds the host's reason, for the caller to judge.
  static std::optional<HostFile> try_open(const std::filesystem::path& host_path, std::string role,
                                          SystemCalls& calls, int flags, mode_t mode,
                                          int& os_error);

  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();

  // The file length in bytes as found when the file was opened (or truncated).
  std::uint64_t size_at_open() const { return size_at_open_; }
  FileIdentity identity() const { return identity_; }
  // False for a device, FIFO or socket.
  bool is_regular() const { return regular_; }
  // The number of names the file has, and its permission bits, as at open.
  std::uint64_t link_count() const { return link_count_; }
  mode_t permissions() const { return permissions_; }
  // The path the file was opened by (an unnamed file: the path it is known by).
  const std::filesystem::path& host_path() const { return host_path_; }
  const std::string& role() const { return role_; }
  bool is_open() const { return fd_ >= 0; }
  // The calls this file goes through; also after close, so that it can be
  // opened again the same way.
  SystemCalls& system_calls() const { return *calls_; }

  // Takes an exclusive lock on the file, held by the returned object. When
  // another open of the file (another job) holds one, waits as wait says, and
  // throws Failure file_already_open once it gives up.
  FileLock lock(LockWait& wait = no_lock_wait());
  // Cuts a regular file to length 0; other files are left as they are.
  void truncate();
  // Makes what was written reach the disk (fsync). A device or FIFO that
  // cannot be flushed is no failure.
  void sync();
  // Asks the host to start writing bytes at offset to the disk, without
  // waiting: sync() later has that much less to do. Only advice; a host that
  // cannot is no failure.
  void start_writeback(std::uint64_t offset, std::uint64_t bytes) noexcept;
  // Tells the host that the file's cached pages are no longer needed
  // (POSIX_FADV_DONTNEED over the whole file), so that it frees them now. Only
  // advice; a host that refuses it is no failure.
  void drop_cached_pages() noexcept;
  // Gives the file the permission bits of earlier, and its owner and group,
  // where the process and the file system allow it.
  void take_mode_of(const struct stat& earlier);
  // Gives a file made by create_unnamed the name host_path; false when that
  // name is taken.
  bool link_as(const std::filesystem::path& host_path);
  // Sets the permission bits. False when the host does not allow it (EPERM:
  // the file is another user's, or its file system keeps no such bits); other
  // refusals throw Failure.
  bool try_set_permissions(mode_t mode);

  // Holds the file to what it was at open, for a file that must not change
  // while the job reads it (the input record file): from now on a read that
  // ends short of the size at open, or finds bytes past it, throws Failure
  // disk_media_error ("the input file changed while the job read it"); a read
  // that ends at that size is the end of the file, as ever.
  void hold_to_state_at_open() { held_to_state_at_open_ = true; }
  // Throws that failure when the file's identity, size or modification time
  // (to the nanosecond) now differ from those at open: one fstat.
  void check_unchanged();

  // Opens the file this one wrote, now closed, for reading by the same path,
  // and makes sure it is still that file with every byte written:
  // Failure bad_file_number when another file, a symbolic link or anything but
  // a regular file has taken the name (the name is not followed), and
  // disk_media_error when it holds fewer than written_length bytes. Every read
  // of the file opened here that ends short within written_length bytes is a
  // disk_media_error too, never zero bytes. The comparison is sound while a
  // descriptor of the written file stays open (the job's lock on it): no other
  // file can have its device and inode numbers then.
  HostFile reopen_for_reading(std::uint64_t written_length) const;

  // Reads up to out.size() bytes at offset; fewer only at the end of the file.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out);
  // Reads up to out.size() bytes from the current position; fewer only at the end.
  std::size_t read_next(std::span<std::uint8_t> out);
  // Where read_next goes on.
  std::uint64_t next_read_position() const { return read_position_; }
  // Reads out.size() bytes at offset when the host holds every one of them in
  // its cache, without waiting for a disk: true when out holds them all. Only
  // a try, which leaves the file as it is: false when the host cannot tell,
  // finds fewer bytes or fails in any way, and, held to the state at open,
  // when the bytes do not fit the size at open. A read made instead meets
  // whatever failure lies there. May be called from several threads at once.
  bool read_at_if_cached(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Moves the position of read_next past bytes bytes that a read_at_if_cached
  // at that position read, as a read_next of them would have.
  void skip_next(std::uint64_t bytes);
  // Writes all bytes at the current position.
  void write_all(std::span<const std::uint8_t> bytes);
  // Closes the descriptor and reports a failure of the close itself.
  void close();
  // Closes the descriptor, ignoring what the host says: for a file that is
  // given up.
  void abandon() noexcept;

 private:
  HostFile(SystemCalls& calls, int fd, std::filesystem::path host_path, std::string role,
           bool for_writing);
  // Takes size and identity from fstat and refuses what cannot be used.
  void take_status();
  // Reads until out is full or the file ends.
  template <typename ReadPiece>
  std::size_t read_fully(std::span<std::uint8_t> out, ReadPiece read_piece);
  // Refuses a read at offset that came up short before the required length,
  // or, held to the state at open, one that does not fit the size at open.
  void check_not_short(std::uint64_t offset, std::size_t wanted, std::size_t got) const;
  SystemCalls* calls_;
  int fd_ = -1;
  bool for_writing_ = false;
  bool regular_ = false;
  std::filesystem::path host_path_;
  std::string role_;
  std::uint64_t size_at_open_ = 0;
  FileIdentity identity_{};
  std::uint64_t link_count_ = 0;
  mode_t permissions_ = 0;
  struct timespec modified_at_open_ {};
  bool held_to_state_at_open_ = false;
  // Bytes the file must hold for reads: what the job wrote to it (0: none).
  std::uint64_t required_length_ = 0;
  // Where read_next goes on.
  std::uint64_t read_position_ = 0;
};

}  // namespace vuvudava
