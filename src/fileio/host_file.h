#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vuvudava {

// Which host file two names lead to, whatever their spelling.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of an existing host file, or nothing when there is none.
std::optional<FileIdentity> identity_of(const std::filesystem::path& host_path);

// An open host file descriptor, closed when the object goes. Every system call of
// the file layer goes through here; a failing call throws Failure with the
// message for its errno and a context naming the role and the host path, e.g.
// "writing index file /data/IDX.TXT".
class HostFile {
 public:
  // Opens an existing file read-only. role names it for diagnostics
  // ("control file", "input record file", "work file").
  static HostFile open_for_reading(const std::filesystem::path& host_path, std::string role);
  // Creates the file, or truncates an existing one, for writing.
  static HostFile create_for_writing(const std::filesystem::path& host_path, std::string role);

  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();

  // The file length in bytes as found when the file was opened.
  std::uint64_t size_at_open() const { return size_at_open_; }
  FileIdentity identity() const { return identity_; }
  const std::filesystem::path& host_path() const { return host_path_; }
  const std::string& role() const { return role_; }
  bool is_open() const { return fd_ >= 0; }

  // Reads up to out.size() bytes at offset; fewer only at the end of the file.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out);
  // Reads up to out.size() bytes from the current position; fewer only at the end.
  std::size_t read_next(std::span<std::uint8_t> out);
  // Writes all bytes at the current position.
  void write_all(std::span<const std::uint8_t> bytes);
  // Closes the descriptor and reports a failure of the close itself.
  void close();

 private:
  HostFile(int fd, std::filesystem::path host_path, std::string role, bool for_writing);
  // Takes size and identity from fstat and refuses what cannot be used.
  void take_status();
  // Releases the descriptor, ignoring what the host says.
  void release() noexcept;
  int fd_ = -1;
  bool for_writing_ = false;
  std::filesystem::path host_path_;
  std::string role_;
  std::uint64_t size_at_open_ = 0;
  FileIdentity identity_{};
};

}  // namespace vuvudava
