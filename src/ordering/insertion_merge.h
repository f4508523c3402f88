// The end of an ordered insertion that has spilled: the last run and the end
// entry written, the work file read back, and the runs merged into the index.

#pragma once

#include "base/failure.h"
#include "ordering/index_sink.h"
#include "ordering/insertion_ordering.h"
#include "ordering/merge_plan.h"

namespace vuvudava {

// Ends a job that has spilled: the held entries become the last run, the end
// entry and CR LF follow, the work file is closed and reopened for
// record access, and the runs are merged into index, by the buffered merge
// when there are at most 50 runs and the capacity is at least twice the run
// count, otherwise by the direct merge (as plan_index says), which marks a
// failure with the slot being read. The reopened file must be the one
// written, with every byte of it, and no read of it may end short within
// those bytes (SequentialOutput::reopen_for_reading) or give a slot other
// bytes than were written (the insertion's SlotChecksums): Failure otherwise,
// never an index of fewer or other records. Returns the plan it followed: the
// merge used and the runs merged.
IndexPlan finish_by_merge(InsertionOrdering& insertion, IndexSink& index);

}  // namespace vuvudava
