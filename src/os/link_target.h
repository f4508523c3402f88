// Where a path leads through its symbolic links, refusing a link of another
// user in a shared sticky directory; and whether two names are one file.

#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "os/host_file.h"
#include "os/system_calls.h"

namespace vuvudava {

// Where a host path leads once the symbolic links of its last component are
// followed, link after link: the path of the final target, which need not
// exist (a dangling link leads to the file it names). A path that is no link
// leads to itself. Every link on the way is followed only where the kernel
// would follow it for this process: one in a sticky directory that all may
// write to only when it belongs to the job's user (effective) or to the
// directory's owner; another is Failure bad_file_number. Throws Failure
// bad_file_number for that and for a loop of links (more than 40 in a row),
// and the file-system failure of a link or its directory that cannot be read.
std::filesystem::path final_target(const std::filesystem::path& host_path, std::string_view role,
                                   SystemCalls& calls);

// True when the names a and b, links not followed, are the same file: the same
// existing entry (one file under two names), or, while neither exists, names
// in the same directory that differ at most in case (the stored names' rule:
// the first of the two to be made would be found under the other).
// entry_a is a's own identity as found (lstat), nothing when there is no such
// name.
bool same_file_or_place(const std::filesystem::path& a, const std::optional<FileIdentity>& entry_a,
                        const std::filesystem::path& b, SystemCalls& calls);

}  // namespace vuvudava
