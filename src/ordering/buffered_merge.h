// The buffered merge of the ordered insertion's runs: one block of J = C \ R
// entries per run in one buffer, each refilled from its run when used up.

#pragma once

#include <cstddef>
#include <cstdint>

#include "base/failure.h"
#include "ordering/index_sink.h"
#include "ordering/merge_plan.h"
#include "ordering/slot_source.h"

namespace vuvudava {

// The block size of the buffered merge: J = C \ R entries per run.
std::int32_t merge_block_size(std::int32_t run_count, std::int32_t capacity);

// Merges every run of the work file into index through one block of
// J = C \ R consecutive entries per run, all blocks in one buffer of R * J
// entries (no more than the capacity). The smallest entry at the runs' block
// pointers (unsigned byte order, the lower run among equal ones, end entries
// passed over) goes out as an index line; a block used up is refilled from its
// run with one read of up to J slots, followed by the end entry once the run
// end is passed. Refills of the last run may read past the end entry and past
// the end of the file; those slots are never looked at.
//
// Needs J >= 1 (the strategy rule gives J >= 2). Advances runs' run positions.
// Returns when every run is exhausted. Throws Failure out_of_string_space when
// the blocks cannot be had; read and write failures pass through, marked with
// the first slot of the last read.
void buffered_merge(SlotSource& slots, RunTables& runs, std::size_t entry_length, IndexSink& index);

}  // namespace vuvudava
