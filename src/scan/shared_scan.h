// The scan with its work shared by the pool's threads, each reading a block of
// a round in turn and building its entries, with the same screen, reads and
// failures as the scan on one thread.

#pragma once

#include "base/failure.h"
#include "base/worker_pool.h"
#include "keys/entry_builder.h"
#include "scan/record_scan.h"

namespace vuvudava {

// scan_records with the work shared by the pool's threads, a round of blocks
// at a time. Each thread reads a block of its own, in turn, so that the reads
// are made one after another in file order and each block lies in the cache
// of the thread that looks at it (a block already in the page cache is read
// at once, and taken in its turn); each thread then finds its block's
// end-of-input record, deleted records and records to sort. The scan's own
// thread walks the round's blocks in file order, shows the progress count,
// asks the sink for room and meets each failure where the one-thread scan
// meets it, marked with the same record; then the threads build the entries
// of their blocks into the room.
// Blocks read past the end-of-input record are put back unlooked at, and a
// read that failed there is never reported.
ScanTally scan_shared_blocks(SharedBlocks& blocks, const EntryBuilder& builder,
                             const ScanSettings& settings, EntrySink& sink, ScanListener& listener,
                             WorkerPool& pool);

}  // namespace vuvudava
