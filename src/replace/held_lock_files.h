// The fixed table of the lock files this process holds, which a signal
// handler that ends the process at once reads to remove them; and the
// holding back of the interrupt signals while a lock file is made.

#pragma once

#include <signal.h>

#include <array>
#include <filesystem>

#include "os/host_file.h"

namespace vuvudava {

// The lock files this process holds, in a fixed table that a signal handler
// may read: a handler that ends the process at once (a second SIGINT) removes
// them first, so that no lock file outlives the job that held it. The table is
// the one piece of state the file layer keeps for the whole process; it holds
// only what the handler needs and is filled before the handler can need it.

// The signals whose handler may end the process at once.
inline constexpr std::array<int, 3> interrupt_signals = {SIGINT, SIGTERM, SIGHUP};

// Enters a lock file the process holds, once the lock is taken and the name
// known to lead to the file locked; returns its entry, or -1 when the table is
// full or the path does not fit (such a file stays if the process is ended at
// once, as after a kill).
int enter_held_lock_file(const std::filesystem::path& path, FileIdentity identity) noexcept;
// Takes the entry out, before the lock is given up.
void drop_held_lock_file(int entry) noexcept;
// For a signal handler that ends the process at once: removes each lock file
// entered whose name still leads to the file entered. Only async-signal-safe
// calls, and only the host's own (lstat, unlink): no SystemCalls object may be
// used in a handler.
void remove_held_lock_files() noexcept;

// While it lives, the interrupt signals wait (blocked) in this thread, so that
// no handler runs between making a lock file and entering it held. The job's
// other threads keep every signal blocked, so its handlers run on this one.
class InterruptsDeferred {
 public:
  InterruptsDeferred() noexcept;
  ~InterruptsDeferred();
  InterruptsDeferred(const InterruptsDeferred&) = delete;
  InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace vuvudava
