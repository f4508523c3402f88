// SharedGathering: the records of one window gathered by every thread of a
// worker pool, the window cut into pieces that are the same whatever the
// number of threads, so that the reads and a failure's report are too.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/worker_pool.h"
#include "files/record_gatherer.h"
#include "os/host_file.h"

namespace vuvudava {

// Gathers windows of records of file on the threads of pool, each thread with
// a gatherer (and a read block) of its own. Every thread reads the file
// through the same descriptor, by offset.
class SharedGathering {
 public:
  // The records of a piece: about this many bytes of records, at least one.
  // A window of sparse records (a small memory figure) spends most of its time
  // reading through the gaps between them; pieces this small give every
  // thread several, so that the window does not wait long for its last.
  static constexpr std::size_t piece_bytes = std::size_t{256} << 10;

  // The file and the pool stay the caller's and must outlive this.
  SharedGathering(HostFile& file, std::int32_t record_length, WorkerPool& pool);

  // RecordGatherer::gather of wanted (in ascending record order) into out,
  // piece by piece on the pool's threads. When reads fail, the failure of the
  // lowest piece that failed is thrown, once every piece below it is done.
  void gather(std::span<const WantedRecord> wanted, std::span<std::uint8_t> out);

 private:
  WorkerPool& pool_;
  std::size_t piece_records_;
  std::vector<RecordGatherer> gatherers_;
};

}  // namespace vuvudava
