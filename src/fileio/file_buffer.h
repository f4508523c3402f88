#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fileio/host_file.h"

namespace vuvudava {

// A zeroed buffer of bytes for the reads or writes of file. Throws Failure
// out_of_memory when the host has no memory for it.
std::vector<std::uint8_t> allocate_file_buffer(std::size_t bytes, const HostFile& file);

}  // namespace vuvudava
