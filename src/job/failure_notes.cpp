// Which notes a failure gets, from its kind, the phase and item it was met
// at and the control file's items; the look at where a missing file's name
// leads, through the job's system calls.

#include "job/failure_notes.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "control/notes.h"

namespace vuvudava {
namespace {

// The directory of a place as the user knows it: its absolute path (where
// the current directory still has one), then what it is to the job.
std::string where_looked(const LookupPlace& place) {
  std::string where;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(place.directory, error);
  if (!error) {
    absolute = absolute.lexically_normal();
    if (absolute.filename().empty() && absolute.has_parent_path()) {
      absolute = absolute.parent_path();
    }
    where = absolute.string();
  }
  std::string what;
  if (place.drive && place.drive_mapped) {
    what = "the directory of drive " + std::string(1, *place.drive);
  } else if (place.directory == ".") {
    what = "the job's directory";
    if (place.drive) {
      what += ", as drive " + std::string(1, *place.drive) + " is not mapped (--drive " +
              std::string(1, *place.drive) + "=DIR maps it)";
    }
  }
  if (where.empty()) return what.empty() ? place.directory.string() : what;
  return what.empty() ? where : where + ", " + what;
}

// Where a file of that stored name was looked for; nothing when the name
// cannot be taken apart or its drive's directory is missing (the failure
// says so itself).
std::optional<std::string> missing_file(std::string_view role, std::string_view stored_name,
                                        const DriveMap& drives, bool default_control_file) {
  try {
    const LookupPlace place = lookup_place(stored_name, drives);
    struct stat status {};
    const bool exists = drives.system_calls().stat(place.directory.c_str(), &status) == 0 &&
                        S_ISDIR(status.st_mode);
    return missing_file_note(role, where_looked(place), exists, default_control_file);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> failure_notes(const Failure& failure, const JobLocation& location,
                                       const std::vector<ControlItem>& items,
                                       std::string_view control_file, const DriveMap* drives) {
  std::vector<std::string> notes;
  const FailureKind kind = failure.kind();
  if (location.phase == JobPhase::control_file) {
    if (kind == FailureKind::file_not_found && items.empty() && drives != nullptr) {
      if (auto note = missing_file("control file", control_file, *drives,
                                   control_file == control_file_name)) {
        notes.push_back(std::move(*note));
      }
    } else if (kind == FailureKind::input_past_end) {
      notes = control_end_notes(items, control_file);
    } else if (failure.context().empty()) {
      // A failure with a context of its own (a binary key's length) names
      // what the item may be itself.
      if (auto note = refused_item_note(items, kind, control_file))
        notes.push_back(std::move(*note));
    }
  } else if (location.phase == JobPhase::work_setup && location.item == 1 &&
             kind == FailureKind::file_not_found && drives != nullptr && !items.empty() &&
             items.front().kind == ControlItemKind::input_file_name) {
    if (auto note = missing_file("input file", items.front().text, *drives, false)) {
      notes.push_back(std::move(*note));
    }
  }
  return notes;
}

}  // namespace vuvudava
