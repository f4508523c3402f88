// The record's text and its parsing, its writing (unnamed until complete and
// on the disk), and the settling of each file a stopped job left, under that
// file's own lock.

#include "replace/swap_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "base/failure.h"
#include "os/host_file.h"
#include "os/os_error.h"
#include "replace/lock_file.h"
#include "replace/staging_names.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;

// The record: this line, the number of entries and six fields for each, every
// one ended by a NUL (a path holds any byte but that), then the end line.
constexpr std::string_view record_start = "vuvudava swap record 1\n";
constexpr std::string_view record_end = "end\n";
constexpr std::size_t fields_per_entry = 6;
// A record is a few paths; anything longer is no record of ours.
constexpr std::uint64_t longest_record = 64 * 1024;

std::string record_role(std::string_view role) {
  return "swap record of the " + std::string(role);
}

bool parse_number(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Bytes that begin as a record does, or none: what a power loss can leave of a
// record written where the file system has no unnamed files.
bool is_unfinished_record(std::string_view text) {
  const std::size_t common = std::min(text.size(), record_start.size());
  return text.substr(0, common) == record_start.substr(0, common);
}

// The status of the entry at path itself, nothing when there is none.
std::optional<struct stat> status_at(const fs::path& path, std::string_view role,
                                     SystemCalls& calls) {
  struct stat status {};
  if (calls.lstat(path.c_str(), &status) == 0) return status;
  if (errno == ENOENT) return std::nullopt;
  throw os_failure(FileAction::replacing, role, path, errno);
}

bool is_new_file(const std::optional<struct stat>& status, const SwapEntry& entry) {
  return status && S_ISREG(status->st_mode) &&
         static_cast<std::uint64_t>(status->st_ino) == entry.inode &&
         static_cast<std::uint64_t>(status->st_size) == entry.size;
}

// True when staged is a staged name of target, in target's directory.
bool is_staged_name_of(const fs::path& staged, const fs::path& target) {
  return staged.parent_path() == target.parent_path() &&
         staged_file_process(target, staged.filename().string()).has_value();
}

// The record's text, once it is known to be this user's regular file.
std::string read_record(const fs::path& path, const std::string& role, const struct stat& found,
                        SystemCalls& calls) {
  HostFile file = HostFile::open_for_reading(path, role, calls);
  if (file.identity() != FileIdentity{found.st_dev, found.st_ino}) {
    throw Failure(FailureKind::bad_file_number,
                  file_context(FileAction::opening, role, path) + ": it changed while it was read");
  }
  std::string text(std::min<std::uint64_t>(file.size_at_open(), longest_record + 1), '\0');
  const std::size_t got =
      file.read_at(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  text.resize(got);
  file.close();
  return text;
}

// Puts the file at staged in the place of target: swapped with the file there,
// or renamed where there is none or the file system cannot swap two names; the
// directory is then flushed, so that the move is on the disk before the record
// goes.
void put_staged_in_place(const fs::path& staged, const fs::path& target, const std::string& role,
                         SystemCalls& calls) {
  if (calls.renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    int error = errno;
    const bool cannot_swap =
        error == ENOENT || error == EINVAL || error == ENOSYS || error == ENOTSUP;
    if (!cannot_swap || calls.rename(staged.c_str(), target.c_str()) != 0) {
      if (cannot_swap) error = errno;
      throw Failure(failure_kind_for(FileAction::replacing, error),
                    file_context(FileAction::replacing, role, target) + " by " + staged.string(),
                    error);
    }
  }
  sync_directory(target.parent_path(), role, calls);
}

// Makes the file of entry the new one (wanted_new) or the earlier one, as the
// record's first file is, under the file's own lock, and removes its staged
// name. first names the first file for the notes.
void settle_file(const SwapEntry& entry, bool wanted_new, const fs::path& first,
                 const std::string& first_role, const fs::path& record,
                 std::span<const FileInUse> in_use, SystemCalls& calls, LockWait& wait,
                 std::vector<std::string>* notes) {
  const fs::path& target = entry.target;
  const fs::path& staged = entry.staged;
  // Another job may be writing this file: its staged file and its place are
  // touched only under its lock, and never while it is a file this job reads.
  std::optional<LockFile> lock;
  try {
    refuse_if_in_use(identity_of(target, calls), in_use, entry.role, target);
    lock.emplace(LockFile::acquire(target, entry.role, in_use, calls, wait));
  } catch (const Failure& failure) {
    throw Failure(failure.kind(),
                  failure.context() + ", and " + record.string() +
                      ", left by a stopped job, says it goes with " + first.string(),
                  failure.os_error());
  }
  const bool is_new = is_new_file(status_at(target, entry.role, calls), entry);
  const std::optional<struct stat> at_staged = status_at(staged, entry.role, calls);
  std::optional<std::string> note;
  if (is_new != wanted_new) {
    const std::string stopped =
        "a job stopped between putting " + first.string() + " and " + target.string() + " in place";
    if (wanted_new && is_new_file(at_staged, entry)) {
      put_staged_in_place(staged, target, entry.role, calls);
      note = target.string() + ": the new " + entry.role + " put in place, as " + stopped +
             " left its " + first_role + " the new one";
    } else if (!wanted_new && entry.had_earlier && at_staged && S_ISREG(at_staged->st_mode)) {
      put_staged_in_place(staged, target, entry.role, calls);
      note = target.string() + ": the earlier " + entry.role + " put back, as " + stopped +
             " left its " + first_role + " the earlier one";
    } else if (!wanted_new && !entry.had_earlier) {
      calls.unlink(target.c_str());
      sync_directory(target.parent_path(), entry.role, calls);
      note = target.string() + ": the new " + entry.role + " removed, as " + stopped +
             " left its " + first_role + " the earlier one, and there was no " + entry.role +
             " before";
    } else {
      note = target.string() + " is still the " + (wanted_new ? "earlier " : "new ") + entry.role +
             ", but " + stopped + " left its " + first_role + " the " +
             (wanted_new ? "new" : "earlier") + " one, and the file to go with it, " +
             staged.string() + ", is gone";
    }
  }
  if (status_at(staged, entry.role, calls)) calls.unlink(staged.c_str());
  lock->release();
  if (note && notes) notes->push_back(std::move(*note));
}

}  // namespace

std::string swap_record_text(std::span<const SwapEntry> entries) {
  std::string text(record_start);
  auto field = [&](std::string_view value) {
    text += value;
    text += '\0';
  };
  field(std::to_string(entries.size()));
  for (const SwapEntry& entry : entries) {
    field(entry.role);
    field(entry.target.string());
    field(entry.staged.string());
    field(entry.had_earlier ? "1" : "0");
    field(std::to_string(entry.inode));
    field(std::to_string(entry.size));
  }
  text += record_end;
  return text;
}

std::optional<std::vector<SwapEntry>> parse_swap_record(std::string_view text) {
  if (!text.starts_with(record_start) || !text.ends_with(record_end)) return std::nullopt;
  text.remove_prefix(record_start.size());
  text.remove_suffix(record_end.size());
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    fields.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  std::uint64_t count = 0;
  if (fields.empty() || !parse_number(fields[0], count) || count == 0 ||
      fields.size() != 1 + count * fields_per_entry) {
    return std::nullopt;
  }
  std::vector<SwapEntry> entries;
  for (std::size_t at = 1; at < fields.size(); at += fields_per_entry) {
    SwapEntry entry;
    entry.role = std::string(fields[at]);
    entry.target = std::string(fields[at + 1]);
    entry.staged = std::string(fields[at + 2]);
    const std::string_view had_earlier = fields[at + 3];
    if (entry.role.empty() || !entry.target.is_absolute() || !entry.staged.is_absolute() ||
        (had_earlier != "0" && had_earlier != "1") || !parse_number(fields[at + 4], entry.inode) ||
        !parse_number(fields[at + 5], entry.size)) {
      return std::nullopt;
    }
    entry.had_earlier = had_earlier == "1";
    entries.push_back(std::move(entry));
  }
  return entries;
}

void write_swap_record(std::span<const SwapEntry> entries, SystemCalls& calls,
                       fs::path& record_path) {
  const SwapEntry& first = entries.front();
  const fs::path path = swap_record_path(first.target);
  const std::string role = record_role(first.role);
  const std::string text = swap_record_text(entries);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const auto taken = [&] {
    return Failure(FailureKind::bad_file_number,
                   file_context(FileAction::creating, role, path) + ": the name is taken");
  };
  // Unnamed until it is complete and on the disk, where the file system
  // allows it, so that a power loss cannot leave a part of it.
  if (std::optional<HostFile> unnamed =
          HostFile::create_unnamed(path.parent_path(), path, role, calls)) {
    unnamed->write_all(bytes);
    unnamed->sync();
    if (!unnamed->link_as(path)) throw taken();
    record_path = path;
    unnamed->close();
  } else {
    std::optional<HostFile> file = HostFile::create_new(path, role, calls);
    if (!file) throw taken();
    record_path = path;
    file->write_all(bytes);
    file->sync();
    file->close();
  }
}

void finish_interrupted_swaps(const fs::path& target, const std::string& role,
                              std::span<const FileInUse> in_use, SystemCalls& calls, LockWait& wait,
                              std::vector<std::string>* notes) {
  const fs::path record = swap_record_path(target);
  const std::string what = record_role(role);
  const std::optional<struct stat> found = status_at(record, what, calls);
  if (!found) return;
  const auto refuse = [&](std::string_view why) {
    return Failure(FailureKind::bad_file_number,
                   file_context(FileAction::creating, role, target) + ": " + record.string() + " " +
                       std::string(why) +
                       ", and that name is kept for the record of the files put in place with it");
  };
  // Only a record this user's own job left is acted on: the paths in it are
  // renamed and removed.
  if (!S_ISREG(found->st_mode) || found->st_nlink != 1 || found->st_uid != ::geteuid()) {
    throw refuse("is not a swap record that a job of this user left");
  }
  const std::string text = read_record(record, what, *found, calls);
  const std::optional<std::vector<SwapEntry>> entries = parse_swap_record(text);
  if (!entries) {
    if (!is_unfinished_record(text)) throw refuse("is not a swap record");
    // Cut short by a power loss before it was on the disk: no file had been
    // swapped in yet.
    calls.unlink(record.c_str());
    if (notes) {
      notes->push_back(record.string() +
                       ": the unfinished record of a job stopped before it put its files in "
                       "place, removed");
    }
    return;
  }
  const SwapEntry& first = entries->front();
  const fs::path first_staged = target.parent_path() / first.staged.filename();
  bool well_formed = staged_file_process(target, first.staged.filename().string()).has_value();
  for (const SwapEntry& entry : std::span(*entries).subspan(1)) {
    well_formed = well_formed && is_staged_name_of(entry.staged, entry.target) &&
                  entry.target.lexically_normal() != first.target.lexically_normal();
  }
  if (!well_formed) throw refuse("is not a swap record of this file");

  const bool first_is_new = is_new_file(status_at(target, role, calls), first);
  for (const SwapEntry& entry : std::span(*entries).subspan(1)) {
    settle_file(entry, first_is_new, target, role, record, in_use, calls, wait, notes);
  }
  if (status_at(first_staged, role, calls)) calls.unlink(first_staged.c_str());
  calls.unlink(record.c_str());
}

}  // namespace vuvudava
