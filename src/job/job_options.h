#pragma once

#include <cstdint>

#include "fileio/host_names.h"

namespace vuvudava {

// What the command line can set; the job itself is described by its control file.
struct JobOptions {
  // Bytes free for sort entries, from which the capacity is computed.
  std::int64_t free_memory = 65534;
  DriveMap drives;
};

}  // namespace vuvudava
