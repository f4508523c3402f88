#pragma once

#include <filesystem>
#include <string>

#include "fileio/file_lock.h"
#include "fileio/host_file.h"
#include "fileio/host_path.h"
#include "fileio/sequential_output.h"

namespace vuvudava {

// A sequential output file that takes the place of its name only once it is
// complete, so that a job that fails leaves the earlier file of that name as it
// was. It is written under a temporary name beside the name ("IDX.TXT" as
// "IDX.TXT.new-<process>-<n>"), and commit() renames it over the name; an
// uncommitted one removes its temporary file when it goes. While it lives it
// holds an exclusive lock on the file of the name, created empty when there is
// none (and removed again unless committed), so that a second job cannot write
// the same file. A name that leads to a device, a FIFO or a symbolic link is
// written in place instead, after the lock for a regular file behind it.
class StagedOutput {
 public:
  // Locks the file of the name, then creates the temporary file. Throws Failure
  // file_already_open when another job holds the lock, and the file-system
  // failures of opening, locking and creating; nothing is left behind then.
  static StagedOutput create(const HostPath& path, std::string role);

  StagedOutput(StagedOutput&& other) noexcept;
  StagedOutput& operator=(StagedOutput&&) = delete;
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  ~StagedOutput() { abandon(); }

  SequentialOutput& output() { return output_; }
  // The file of the name as it was found or created for the lock.
  FileIdentity target_identity() const { return target_identity_; }
  // The name's host path, and the temporary file's (empty when written in place).
  const std::filesystem::path& target_path() const { return target_; }
  const std::filesystem::path& temporary_path() const { return temporary_; }

  // Closes the output (end mark, last block) and renames it over the name.
  // Throws Failure when the host refuses; the object is then still uncommitted.
  void commit();
  // Gives the output up: closes it unwritten, removes the temporary file and a
  // lock file created here, and releases the lock. Later calls do nothing.
  void abandon() noexcept;

 private:
  StagedOutput(SystemCalls& calls, std::filesystem::path target, std::filesystem::path temporary,
               FileLock lock, bool created_target, FileIdentity target_identity,
               SequentialOutput output);

  SystemCalls* calls_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  FileLock lock_;
  bool created_target_;
  FileIdentity target_identity_;
  SequentialOutput output_;
  bool done_ = false;
};

}  // namespace vuvudava
