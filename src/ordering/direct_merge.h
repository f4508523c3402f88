// The direct merge of the ordered insertion's runs: one current entry per run,
// chosen by a tournament, each run reading ahead a window of slots.

#pragma once

#include <cstddef>

#include "base/failure.h"
#include "ordering/index_sink.h"
#include "ordering/merge_plan.h"
#include "ordering/slot_source.h"

namespace vuvudava {

// Bytes of read-ahead the direct merge shares out among all runs.
inline constexpr std::size_t direct_merge_window_budget = std::size_t{4} << 20;

// Merges every run of the work file into index with one current
// entry per run: the smallest current entry (unsigned byte order, the lower run
// among equal ones) goes out as an index line and its run moves on, until every
// run is exhausted. A run is exhausted past its run end or at the end entry,
// the only entry of the last run that is read after its entries.
//
// Each run reads ahead a window of consecutive slots of its own with one read:
// window_budget / (runs * entry length) slots, at least 1 and at most the
// capacity. No slot after the end entry is ever read. Advances runs' run
// positions (the next slot to read). Throws Failure out_of_string_space when
// the windows cannot be had; read and write failures pass through, marked with
// the first slot of the last read.
void direct_merge(SlotSource& slots, RunTables& runs, std::size_t entry_length, IndexSink& index,
                  std::size_t window_budget = direct_merge_window_budget);

}  // namespace vuvudava
