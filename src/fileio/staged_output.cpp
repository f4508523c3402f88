#include "fileio/staged_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "fileio/failure.h"
#include "fileio/os_error.h"

namespace vuvudava {
namespace {

// Temporary names tried before the directory is taken to be unusable.
constexpr int temporary_name_attempts = 100;

// Removes the file at path if it is still the one of identity.
void remove_if_same(SystemCalls& calls, const std::filesystem::path& path,
                    const FileIdentity& identity) noexcept {
  struct stat status {};
  if (calls.stat(path.c_str(), &status) != 0) return;
  if (FileIdentity{status.st_dev, status.st_ino} == identity) calls.unlink(path.c_str());
}

// The file of the name opened for its lock: the existing one, or a new empty
// one. created says which.
HostFile open_lock_file(const std::filesystem::path& target, const std::string& role,
                        SystemCalls& calls, bool& created) {
  struct stat status {};
  if (calls.lstat(target.c_str(), &status) != 0 && errno == ENOENT) {
    if (std::optional<HostFile> made = HostFile::create_new(target, role, calls)) {
      created = true;
      return std::move(*made);
    }
    // Another job has just made it; it is opened like any existing file.
  }
  created = false;
  return HostFile::open_for_reading(target, role, calls);
}

// The longest file name the host's directories take.
constexpr std::size_t longest_file_name = 255;

// A new file beside target whose name no other file has: the target's name
// with ".new-<process>-<n>", the name cut short where the whole would be too
// long.
HostFile create_temporary(const std::filesystem::path& target, const std::string& role,
                          SystemCalls& calls) {
  const std::string name = target.filename().string();
  const std::string process = ".new-" + std::to_string(::getpid()) + "-";
  std::filesystem::path candidate;
  for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
    const std::string suffix = process + std::to_string(attempt);
    const std::size_t kept = std::min(name.size(), longest_file_name - suffix.size());
    candidate = target.parent_path() / (name.substr(0, kept) + suffix);
    if (std::optional<HostFile> made = HostFile::create_new(candidate, role, calls)) {
      return std::move(*made);
    }
  }
  throw os_failure(FileAction::creating, role, candidate, EEXIST);
}

// True when the name is to be written in place: it leads to something other
// than a regular file (a device, a FIFO, a symbolic link, a directory).
bool written_in_place(const std::filesystem::path& target, SystemCalls& calls) {
  struct stat status {};
  return calls.lstat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

}  // namespace

StagedOutput::StagedOutput(SystemCalls& calls, std::filesystem::path target,
                           std::filesystem::path temporary, FileLock lock, bool created_target,
                           FileIdentity target_identity, SequentialOutput output)
    : calls_(&calls),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      lock_(std::move(lock)),
      created_target_(created_target),
      target_identity_(target_identity),
      output_(std::move(output)) {}

StagedOutput StagedOutput::create(const HostPath& path, std::string role) {
  SystemCalls& calls = path.system_calls();
  if (written_in_place(path, calls)) {
    HostFile file = HostFile::open_for_writing(path, role, calls);
    FileLock lock;
    if (file.is_regular()) {
      lock = file.lock();
      file.truncate();
    }
    const FileIdentity identity = file.identity();
    return StagedOutput(calls, path, {}, std::move(lock), false, identity,
                        SequentialOutput(std::move(file)));
  }

  bool created = false;
  HostFile lock_file = open_lock_file(path, role, calls, created);
  const FileIdentity identity = lock_file.identity();
  try {
    FileLock lock = lock_file.lock();
    lock_file.abandon();
    HostFile temporary = create_temporary(path, role, calls);
    std::filesystem::path temporary_path = temporary.host_path();
    return StagedOutput(calls, path, std::move(temporary_path), std::move(lock), created, identity,
                        SequentialOutput(std::move(temporary)));
  } catch (...) {
    // A lock file made here goes again; the lock of another job is left alone.
    if (created) remove_if_same(calls, path, identity);
    throw;
  }
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : calls_(other.calls_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      lock_(std::move(other.lock_)),
      created_target_(other.created_target_),
      target_identity_(other.target_identity_),
      output_(std::move(other.output_)),
      done_(std::exchange(other.done_, true)) {}

void StagedOutput::commit() {
  if (done_) return;
  output_.close();
  if (!temporary_.empty() && calls_->rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    throw Failure(failure_kind_for(FileAction::replacing, error),
                  file_context(FileAction::replacing, output_.host_file().role(), target_) +
                      " by " + temporary_.string(),
                  error);
  }
  done_ = true;
  lock_.release();
}

void StagedOutput::abandon() noexcept {
  if (done_) return;
  done_ = true;
  output_.abandon();
  if (!temporary_.empty()) calls_->unlink(temporary_.c_str());
  if (created_target_) remove_if_same(*calls_, target_, target_identity_);
  lock_.release();
}

}  // namespace vuvudava
