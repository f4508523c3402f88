// The creation of a staged output (unnamed where the file system allows, in
// place for a device, copied in for a mount point), the steps of its commit
// (flush, name, swap by RENAME_EXCHANGE, directory flush, removal of the
// earlier file) and the undoing of each.

#include "replace/staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "os/absolute_path.h"
#include "os/link_target.h"
#include "os/os_error.h"
#include "replace/staging_names.h"
#include "replace/swap_record.h"

namespace vuvudava {
namespace {

// Temporary names tried before the directory is taken to be unusable.
constexpr int temporary_name_attempts = 100;

// The output's buffer: large writes, as for every sequential output.
constexpr std::size_t output_buffer_bytes = std::size_t{1} << 20;

// Bytes moved at a time when a finished file is copied into a mount point.
constexpr std::size_t copy_block = std::size_t{1} << 20;

// The status of the file at path itself (a link is not followed), or nothing
// when there is none.
std::optional<struct stat> status_of(const std::filesystem::path& path, const std::string& role,
                                     SystemCalls& calls) {
  struct stat status {};
  if (calls.lstat(path.c_str(), &status) == 0) return status;
  if (errno == ENOENT) return std::nullopt;
  throw os_failure(FileAction::creating, role, path, errno);
}

// True when the file at path is the root of a mount: a file bound over the
// name, which a rename cannot replace (EBUSY).
bool is_mount_point(const std::filesystem::path& path, const struct stat& status,
                    SystemCalls& calls) {
  const std::filesystem::path parent = path.parent_path();
  struct stat directory {};
  if (calls.stat(parent.empty() ? "." : parent.c_str(), &directory) == 0 &&
      directory.st_dev != status.st_dev) {
    return true;
  }
  // A file bound from the same file system has the device of its directory.
  struct statx extended {};
  if (calls.statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) != 0) {
    return false;
  }
  return (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// The new file beside target: unnamed where the file system allows it, else
// under the first free temporary name.
HostFile create_staged(const std::filesystem::path& target, const std::string& role,
                       SystemCalls& calls) {
  if (std::optional<HostFile> unnamed =
          HostFile::create_unnamed(target.parent_path(), target, role, calls)) {
    return std::move(*unnamed);
  }
  std::filesystem::path candidate;
  for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
    candidate = staged_file_path(target, ::getpid(), attempt);
    if (std::optional<HostFile> made = HostFile::create_new(candidate, role, calls)) {
      return std::move(*made);
    }
  }
  throw os_failure(FileAction::creating, role, candidate, EEXIST);
}

// Removes the file at path if it is still the one of identity.
void remove_if_same(SystemCalls& calls, const std::filesystem::path& path,
                    const FileIdentity& identity) noexcept {
  if (entry_identity_of(path, calls) == identity) calls.unlink(path.c_str());
}

// The path as the record of the swaps keeps it: absolute, for a next job that
// may run elsewhere.
std::filesystem::path recorded_path(const std::filesystem::path& path, const std::string& role) {
  std::error_code error;
  std::filesystem::path absolute = absolute_path(path, error);
  if (error) throw os_failure(FileAction::replacing, role, path, error.value());
  return absolute;
}

}  // namespace

StagedOutput::StagedOutput(SystemCalls& calls, std::filesystem::path name,
                           std::filesystem::path target, Placement placement,
                           SequentialOutput output)
    : calls_(&calls),
      name_(std::move(name)),
      target_(std::move(target)),
      placement_(placement),
      output_(std::move(output)) {
  // The file is flushed to the disk before it takes its name: its writing
  // starts as it goes.
  output_.start_writeback_as_written();
  const HostFile& file = output_.host_file();
  if (placement_ != Placement::written_in_place && file.host_path() != target_) {
    staged_path_ = file.host_path();
  }
}

StagedOutput StagedOutput::create(const HostPath& path, std::string role,
                                  std::span<const FileInUse> in_use, LockWait& wait,
                                  OutputEnding ending, std::vector<std::string>* notes) {
  SystemCalls& calls = path.system_calls();
  std::filesystem::path target = final_target(path, role, calls);
  refuse_reserved_name(target, role, path);
  if (const std::optional<struct stat> found = status_of(target, role, calls)) {
    if (S_ISDIR(found->st_mode)) {
      throw Failure(FailureKind::bad_file_number, file_context(FileAction::creating, role, path),
                    EISDIR);
    }
    refuse_if_in_use(FileIdentity{found->st_dev, found->st_ino}, in_use, role, path);
    if (!S_ISREG(found->st_mode)) {
      HostFile file = HostFile::open_for_writing(target, role, calls);
      return StagedOutput(calls, path, std::move(target), Placement::written_in_place,
                          SequentialOutput(std::move(file), output_buffer_bytes, ending));
    }
    if (is_mount_point(target, *found, calls)) {
      // Never replaced, so the file itself can carry the lock.
      HostFile file = HostFile::open_for_writing(target, role, calls);
      FileLock lock = file.lock(wait);
      remove_leftovers(target, calls);
      HostFile staged = create_staged(target, role, calls);
      StagedOutput output(calls, path, std::move(target), Placement::copied_in_place,
                          SequentialOutput(std::move(staged), output_buffer_bytes, ending));
      output.target_file_.emplace(std::move(file));
      output.target_lock_ = std::move(lock);
      return output;
    }
  }

  LockFile lock = LockFile::acquire(target, role, in_use, calls, wait);
  finish_interrupted_swaps(target, role, in_use, calls, wait, notes);
  remove_leftovers(target, calls);
  // The earlier file as it is now that no other job can replace it.
  const std::optional<struct stat> earlier = status_of(target, role, calls);
  if (earlier && !S_ISREG(earlier->st_mode)) {
    throw Failure(FailureKind::bad_file_number,
                  file_context(FileAction::creating, role, path) + ": no longer a regular file");
  }
  HostFile staged = create_staged(target, role, calls);
  StagedOutput output(calls, path, std::move(target), Placement::replaced,
                      SequentialOutput(std::move(staged), output_buffer_bytes, ending));
  output.lock_file_.emplace(std::move(lock));
  output.earlier_ = earlier;
  // The new file is to be what the earlier one was to its readers.
  if (earlier) output.output_.host_file().take_mode_of(*earlier);
  return output;
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : calls_(other.calls_),
      name_(std::move(other.name_)),
      target_(std::move(other.target_)),
      placement_(other.placement_),
      lock_file_(std::move(other.lock_file_)),
      target_file_(std::move(other.target_file_)),
      target_lock_(std::move(other.target_lock_)),
      staged_path_(std::move(other.staged_path_)),
      planned_path_(std::move(other.planned_path_)),
      swap_record_(std::exchange(other.swap_record_, {})),
      output_(std::move(other.output_)),
      earlier_(other.earlier_),
      stage_(std::exchange(other.stage_, Stage::done)),
      ready_(other.ready_) {}

bool StagedOutput::is_target(const std::filesystem::path& path,
                             const std::optional<FileIdentity>& entry) const {
  return same_file_or_place(path, entry, target_, *calls_);
}

std::vector<FileInUse> StagedOutput::files_in_use(std::string_view what_target,
                                                  std::string_view what_lock) const {
  std::vector<FileInUse> files;
  if (const std::optional<FileIdentity> target = identity_of(target_, *calls_)) {
    files.push_back({*target, what_target});
  }
  if (lock_file_ && lock_file_->is_held()) files.push_back({lock_file_->identity(), what_lock});
  return files;
}

HostFile* StagedOutput::staged_file() {
  if (placement_ == Placement::written_in_place || !output_.is_open()) return nullptr;
  return &output_.host_file();
}

std::optional<HostFile> StagedOutput::open_earlier_file() const {
  if (!earlier_ || stage_ != Stage::staged) return std::nullopt;
  try {
    int error = 0;
    std::optional<HostFile> file = HostFile::try_open(
        target_, "earlier " + output_.host_file().role(), *calls_, O_RDONLY | O_NOFOLLOW, 0, error);
    if (file && file->is_regular() &&
        file->identity() == FileIdentity{earlier_->st_dev, earlier_->st_ino}) {
      return file;
    }
  } catch (const Failure&) {
  }
  return std::nullopt;
}

void StagedOutput::commit() {
  StagedOutput* const self = this;
  commit_together(std::span(&self, 1));
}

void StagedOutput::make_ready() {
  if (stage_ == Stage::done || ready_) return;
  HostFile& file = output_.host_file();
  switch (placement_) {
    case Placement::written_in_place:
      output_.finish();
      file.sync();
      file.close();
      stage_ = Stage::done;
      break;
    case Placement::copied_in_place:
      output_.finish();
      break;
    case Placement::replaced: {
      const std::string role = file.role();
      output_.finish();
      file.sync();
      if (final_target(name_, role, *calls_) != target_) {
        throw Failure(FailureKind::device_io_error,
                      file_context(FileAction::replacing, role, name_) +
                          ": the name no longer leads to " + target_.string());
      }
      break;
    }
  }
  ready_ = true;
}

void StagedOutput::put_in_place() {
  make_ready();
  if (stage_ != Stage::staged) return;
  if (placement_ == Placement::copied_in_place) {
    copy_into_target(output_.host_file(), *target_file_);
    target_file_->close();
    output_.abandon();
    if (!staged_path_.empty()) calls_->unlink(staged_path_.c_str());
    stage_ = Stage::done;
    target_lock_.release();
    return;
  }
  name_staged_file();
  replace_target();
}

void StagedOutput::flush_directory() {
  if (placement_ != Placement::replaced || stage_ == Stage::staged || stage_ == Stage::done) return;
  sync_directory(target_.parent_path(), output_.host_file().role(), *calls_);
}

void StagedOutput::remove_earlier_file() noexcept {
  // The earlier file, swapped out of the name; a power loss before this
  // leaves it as a leftover that the next job removes.
  if (placement_ != Placement::replaced || stage_ != Stage::exchanged) return;
  calls_->unlink(staged_path_.c_str());
  stage_ = Stage::replaced;
}

void StagedOutput::finish_commit() noexcept {
  if (placement_ != Placement::replaced || stage_ == Stage::staged) return;
  remove_earlier_file();
  if (!swap_record_.empty()) calls_->unlink(std::exchange(swap_record_, {}).c_str());
  stage_ = Stage::done;
  lock_file_->release();
}

void StagedOutput::record_swaps(std::span<StagedOutput* const> outputs) {
  for (const StagedOutput* output : outputs) {
    if (output->placement_ != Placement::replaced || output->stage_ != Stage::staged) return;
  }
  std::vector<SwapEntry> entries;
  for (StagedOutput* output : outputs) {
    const HostFile& file = output->output_.host_file();
    entries.push_back({file.role(), recorded_path(output->target_, file.role()),
                       recorded_path(output->staged_name(), file.role()),
                       entry_identity_of(output->target_, *calls_).has_value(),
                       static_cast<std::uint64_t>(file.identity().inode),
                       output->output_.bytes_in_file()});
  }
  // The record before any staged name, so that a job killed from here on
  // leaves nothing that the next job on the first file cannot find.
  write_swap_record(entries, *calls_, swap_record_);
  for (StagedOutput* output : outputs) output->name_staged_file();
  // The record's name and every staged name reach the disk before the first
  // swap can.
  std::vector<std::filesystem::path> directories;
  for (const StagedOutput* output : outputs) {
    const std::filesystem::path directory = output->target_.parent_path();
    if (std::find(directories.begin(), directories.end(), directory) != directories.end()) {
      continue;
    }
    directories.push_back(directory);
    sync_directory(directory, output->output_.host_file().role(), *calls_);
  }
}

void commit_together(std::span<StagedOutput* const> outputs) {
  place_together(outputs);
  finish_together(outputs);
}

void place_together(std::span<StagedOutput* const> outputs) {
  for (StagedOutput* output : outputs) output->make_ready();
  // Each file ready and named before the first swap, and the swaps back to
  // back: the record covers the least time it can.
  if (outputs.size() > 1) outputs.front()->record_swaps(outputs);
  for (StagedOutput* output : outputs) output->put_in_place();
  for (StagedOutput* output : outputs) output->flush_directory();
}

void finish_together(std::span<StagedOutput* const> outputs) noexcept {
  for (StagedOutput* output : outputs) output->remove_earlier_file();
  for (StagedOutput* output : outputs) output->finish_commit();
}

void abandon_together(std::span<StagedOutput* const> outputs) noexcept {
  for (auto output = outputs.rbegin(); output != outputs.rend(); ++output) (*output)->put_back();
  for (auto output = outputs.rbegin(); output != outputs.rend(); ++output) (*output)->abandon();
}

const std::filesystem::path& StagedOutput::staged_name() {
  if (!staged_path_.empty()) return staged_path_;
  if (planned_path_.empty()) {
    std::filesystem::path candidate;
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
      candidate = staged_file_path(target_, ::getpid(), attempt);
      if (!entry_identity_of(candidate, *calls_)) {
        planned_path_ = candidate;
        return planned_path_;
      }
    }
    throw os_failure(FileAction::replacing, output_.host_file().role(), candidate, EEXIST);
  }
  return planned_path_;
}

void StagedOutput::name_staged_file() {
  HostFile& file = output_.host_file();
  if (staged_path_.empty()) {
    if (!planned_path_.empty()) {
      // The name the record gives, and no other.
      if (!file.link_as(planned_path_)) {
        throw os_failure(FileAction::replacing, file.role(), planned_path_, EEXIST);
      }
      staged_path_ = planned_path_;
    } else {
      std::filesystem::path candidate;
      for (int attempt = 0; attempt < temporary_name_attempts && staged_path_.empty(); ++attempt) {
        candidate = staged_file_path(target_, ::getpid(), attempt);
        if (file.link_as(candidate)) staged_path_ = candidate;
      }
      if (staged_path_.empty())
        throw os_failure(FileAction::replacing, file.role(), candidate, EEXIST);
    }
  }
  if (file.is_open()) file.close();
}

void StagedOutput::replace_target() {
  const std::string& role = output_.host_file().role();
  // One swap puts the new file in place and keeps the earlier one, under the
  // staged name, until the directory is on the disk.
  if (calls_->renameat2(AT_FDCWD, staged_path_.c_str(), AT_FDCWD, target_.c_str(),
                        RENAME_EXCHANGE) == 0) {
    stage_ = Stage::exchanged;
    return;
  }
  int error = errno;
  if (error == EBUSY) {
    // A mount point after all: the contents go into it instead.
    HostFile source = HostFile::open_for_reading(staged_path_, role, *calls_);
    HostFile target = HostFile::open_for_writing(target_, role, *calls_);
    copy_into_target(source, target);
    target.close();
    calls_->unlink(staged_path_.c_str());
    stage_ = Stage::done;
    return;
  }
  // No earlier file to swap with, or a file system that cannot swap.
  if (error == ENOENT || error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    if (calls_->rename(staged_path_.c_str(), target_.c_str()) == 0) {
      stage_ = error == ENOENT ? Stage::renamed : Stage::replaced;
      return;
    }
    error = errno;
  }
  throw Failure(failure_kind_for(FileAction::replacing, error),
                file_context(FileAction::replacing, role, target_) + " by " + staged_path_.string(),
                error);
}

void StagedOutput::copy_into_target(HostFile& source, HostFile& target) {
  target.truncate();
  std::vector<std::uint8_t> block(copy_block);
  for (std::uint64_t offset = 0;;) {
    const std::size_t got = source.read_at(offset, block);
    if (got == 0) break;
    target.write_all(std::span(block.data(), got));
    offset += got;
  }
  target.sync();
}

void StagedOutput::put_back() noexcept {
  switch (stage_) {
    case Stage::exchanged:
      // The earlier file back in its place, the new one under the staged name.
      if (calls_->renameat2(AT_FDCWD, staged_path_.c_str(), AT_FDCWD, target_.c_str(),
                            RENAME_EXCHANGE) == 0) {
        stage_ = Stage::staged;
      }
      break;
    case Stage::renamed:
      // There was no earlier file: the new one goes back to the staged name.
      if (entry_identity_of(target_, *calls_) == output_.host_file().identity() &&
          calls_->rename(target_.c_str(), staged_path_.c_str()) != 0) {
        remove_if_same(*calls_, target_, output_.host_file().identity());
      }
      stage_ = Stage::staged;
      break;
    case Stage::staged:
    case Stage::replaced:
    case Stage::done:
      break;
  }
}

void StagedOutput::abandon() noexcept {
  if (stage_ != Stage::done) {
    put_back();
    const Stage stage = std::exchange(stage_, Stage::done);
    output_.abandon();
    // Where the earlier file could not be put back, the new one stays.
    if (stage == Stage::staged && !staged_path_.empty()) calls_->unlink(staged_path_.c_str());
    if (target_file_) target_file_->abandon();
    target_lock_.release();
  }
  // Once every file of the record is back as it was, and before the lock goes.
  if (!swap_record_.empty()) calls_->unlink(std::exchange(swap_record_, {}).c_str());
  if (lock_file_) lock_file_->release();
}

}  // namespace vuvudava
