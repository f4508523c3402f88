// StagedOutput: an output file (the index, the sorted file) written beside
// the file of its name and put in its place only once complete and on the
// disk, one file or several together, and given up without a trace.

#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/sequential_output.h"
#include "os/file_lock.h"
#include "os/host_file.h"
#include "os/host_path.h"
#include "replace/lock_file.h"

namespace vuvudava {

// A sequential output file (the index file) that takes the place of the file
// of its name only once it is complete and on the disk, so that a job that
// fails or is stopped leaves the earlier file as it was, and one that is
// killed leaves no partial file.
//
// A name that is a symbolic link is followed to its final target, and the
// target is what gets replaced; the link stays. The new file is written beside
// the target: unnamed where the file system allows it, else under a temporary
// name ("IDX.TXT.new-<process>-<n>"). commit() flushes it to the disk, names
// it, swaps it with the earlier file by one rename, flushes the directory and
// removes the earlier file. While the output lives it holds the lock of the
// target's lock file ("IDX.TXT.lock"), so that no second job writes the same
// file, and removes that file again when it ends.
//
// Two kinds of names are not replaced: a device, FIFO or socket is written
// in place as the job goes (there is nothing to keep), and a regular file that
// is a mount point (a file bound over another, which no rename can replace)
// is locked itself and gets the complete new contents copied into it by
// commit().
//
// Outputs that take their places together (commit_together) are swapped in
// one after another, with a record beside the first one's target while they
// are (see swap_record.h); the next output made for that target finishes what
// a job stopped between the swaps left.
class StagedOutput {
 public:
  // Follows the name's links, locks the target, finishes the swaps a job
  // stopped between left (finish_interrupted_swaps, its lines to notes),
  // removes what killed writers of it left behind and creates the new file.
  // Throws Failure file_already_open when another job holds the lock or the
  // name leads to a file in use, and the file-system failures of the steps;
  // nothing is created or changed then.
  // A lock another job holds is waited for as wait says; the file ends as
  // ending says.
  static StagedOutput create(const HostPath& path, std::string role,
                             std::span<const FileInUse> in_use = {},
                             LockWait& wait = no_lock_wait(),
                             OutputEnding ending = OutputEnding::end_mark,
                             std::vector<std::string>* notes = nullptr);

  StagedOutput(StagedOutput&& other) noexcept;
  StagedOutput& operator=(StagedOutput&&) = delete;
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  ~StagedOutput() { abandon(); }

  SequentialOutput& output() { return output_; }
  // The file the name leads to, links followed.
  const std::filesystem::path& target_path() const { return target_; }
  // True when the name path itself (a link not followed) is the file this
  // output replaces or writes, or would be once that is made. entry is the
  // name's own identity as found (lstat), nothing when there is no such name.
  bool is_target(const std::filesystem::path& path, const std::optional<FileIdentity>& entry) const;
  // The files that no other output of the job may be: the target, where it
  // exists, and the lock file. what_target names the target ("the index
  // file").
  std::vector<FileInUse> files_in_use(std::string_view what_target,
                                      std::string_view what_lock) const;
  // The new file, to be read back while it is written (after output().flush()
  // or output().finish()); nothing for a device or FIFO written in place,
  // which cannot be.
  HostFile* staged_file();
  // The earlier file that commit() is to remove, as found once the target
  // was locked: a regular file under the target's name, which the new one
  // replaces. Nothing when there was none, or the target is not replaced.
  const std::optional<struct stat>& earlier_file() const { return earlier_; }
  // That file opened read-only while it is still the one found, before
  // commit(); nothing otherwise, or when it cannot be opened.
  std::optional<HostFile> open_earlier_file() const;

  // Writes the end mark and last block, flushes the new file to the disk and
  // puts it in the place of the earlier one, durably. Throws Failure when the
  // host refuses; abandon() then puts the earlier file back.
  void commit();

  // The steps of commit(), for outputs that take their places together
  // (commit_together): each step is taken for every output before the next
  // one, so that a failure in any step before the last lets abandon() put
  // every earlier file back.
  // 1. The end mark and last block, the new file flushed to the disk.
  void make_ready();
  // Between 1 and 2, by the first of several outputs: the record of all of
  // them beside its target, on the disk, which it removes again when it ends;
  // then every new file named as the record says, the names on the disk too.
  // Nothing unless every one is to be renamed into its place.
  void record_swaps(std::span<StagedOutput* const> outputs);
  // 2. The new file named, where it is not yet, and put in the place of the
  // earlier one, which is kept aside.
  void put_in_place();
  // 3. The names of the directory flushed to the disk.
  void flush_directory();
  // 4. The earlier file removed; nothing can fail from here.
  void remove_earlier_file() noexcept;
  // 5. The same, then the record of the swaps (for the output that wrote it)
  // and the lock given up.
  void finish_commit() noexcept;

  // Puts the earlier file back where commit() had already moved it, the new
  // one kept under its staged name for abandon(): for outputs given up
  // together (abandon_together).
  void put_back() noexcept;
  // Gives the output up: the new file goes, the earlier one is put back where
  // commit() had already moved it, the record of the swaps goes, and the lock
  // file is removed and the lock given up. Later calls do nothing.
  void abandon() noexcept;

 private:
  enum class Placement : std::uint8_t {
    replaced,          // renamed over the target
    copied_in_place,   // copied into the target at the end (a mount point)
    written_in_place,  // written into the target as the job goes (a device, a FIFO)
  };
  // How far commit() has come, for abandon() to undo.
  enum class Stage : std::uint8_t {
    staged,     // the new file is beside the target
    exchanged,  // the new file has the name, the earlier one the staged name
    renamed,    // the new file has the name; there was no earlier one
    replaced,   // the new file has the name; the earlier one is gone
    done,
  };

  StagedOutput(SystemCalls& calls, std::filesystem::path name, std::filesystem::path target,
               Placement placement, SequentialOutput output);

  // The staged file's name: the one it has, or the one it is to get (the
  // first free one).
  const std::filesystem::path& staged_name();
  // Gives an unnamed staged file its name (the one staged_name() chose, or
  // the first free one) and closes it.
  void name_staged_file();
  // Puts the complete staged file in the target's place by one rename.
  void replace_target();
  // Copies the staged file into the target, for a target no rename can replace.
  void copy_into_target(HostFile& source, HostFile& target);

  SystemCalls* calls_;
  std::filesystem::path name_;
  std::filesystem::path target_;
  Placement placement_;
  std::optional<LockFile> lock_file_;    // when replaced
  std::optional<HostFile> target_file_;  // when copied in place, holding the lock
  FileLock target_lock_;
  std::filesystem::path staged_path_;   // empty while the staged file has no name
  std::filesystem::path planned_path_;  // the name it is to get, once chosen
  std::filesystem::path swap_record_;   // the record this output wrote, until it goes
  SequentialOutput output_;
  std::optional<struct stat> earlier_;  // when replaced and there was one
  Stage stage_ = Stage::staged;
  // make_ready() has been done.
  bool ready_ = false;
};

// Commits every output, step by step (StagedOutput::make_ready and on), so
// that either all of them take their places or, after a failure,
// abandon_together() puts the earlier file back for each of them (short of a
// file system that cannot swap two names, or a file copied into a mount
// point). The same as place_together() then finish_together().
void commit_together(std::span<StagedOutput* const> outputs);
// Steps 1 to 3: once it returns, every new file is in its place on the disk.
void place_together(std::span<StagedOutput* const> outputs);
// Steps 4 and 5: every earlier file goes before the record of the swaps, and
// the record before any lock, so that no other job changes a file while the
// record names it.
void finish_together(std::span<StagedOutput* const> outputs) noexcept;
// Gives every output up: first every earlier file goes back, in the reverse
// order of the swaps, and only then does every new file go (the record of the
// swaps last), so that a job killed meanwhile leaves the next job what it
// needs: where the first output's new file is still in place, the others' new
// files are still there to follow it.
void abandon_together(std::span<StagedOutput* const> outputs) noexcept;

}  // namespace vuvudava
