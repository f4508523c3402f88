// The making of the ordering that the settings' method names, the ordered
// insertion (InsertionOrdering) or the gathering sort (GatheringOrdering), and
// its plan.

#include "ordering/entry_ordering.h"

#include "ordering/gathering_ordering.h"
#include "ordering/insertion_ordering.h"
#include "ordering/run_merge.h"

namespace vuvudava {

// Both functions switch on the same method, and each plan case must use the same run length and
// merge budget as the ordering built here, or the plan shown departs from the merge that runs.
std::unique_ptr<EntryOrdering> make_entry_ordering(const OrderingSettings& settings,
                                                   SequentialOutput& work_file,
                                                   SortListener& listener) {
  switch (settings.method) {
    case OrderingMethod::ordered_insertion:
      return std::make_unique<InsertionOrdering>(
          settings.entry_length, static_cast<std::int32_t>(settings.capacity), work_file, listener);
    case OrderingMethod::gather_and_sort:
      return std::make_unique<GatheringOrdering>(settings, work_file, listener);
  }
  // Reached only when method holds no named enumerator; the caller then gets a null pointer.
  return nullptr;
}

IndexPlan plan_entry_ordering(const OrderingSettings& settings, std::uint64_t entries) {
  switch (settings.method) {
    case OrderingMethod::ordered_insertion:
      // This path counts in 32 bits, so entries and capacity must not exceed 2147483647.
      return plan_index(static_cast<std::int32_t>(entries),
                        static_cast<std::int32_t>(settings.capacity));
    case OrderingMethod::gather_and_sort:
      // The GatheringOrdering constructor takes its run length from the same function: where two
      // runs are held, room for 900 entries gives runs of 600.
      return plan_merge_in_passes(entries, gathering_run_length(settings),
                                  merge_budget_for(settings.memory, settings.entry_length));
  }
  return {};
}

}  // namespace vuvudava
