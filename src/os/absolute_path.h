// Host paths made absolute against the current directory: as the record of
// the swaps keeps them for a next job that may run elsewhere, and as the plan
// and the summary line spell them for a person.

#pragma once

#include <filesystem>
#include <system_error>

namespace vuvudava {

// path made absolute against the current directory, lexically: no link is
// followed and "." and ".." stay, so that it names what path names from here.
// Sets error, and returns path as it is, when the current directory cannot be
// had.
std::filesystem::path absolute_path(const std::filesystem::path& path, std::error_code& error);

// How the plan and the summary line spell a host path: absolute_path with its
// "." and ".." and doubled separators taken out lexically, or path as it is
// when the current directory cannot be had.
std::filesystem::path shown_path(const std::filesystem::path& path);

}  // namespace vuvudava
