// The making of the ordering that the settings' method names: the ordered
// insertion (Sorter) or the gathering sort (RunSorter).

#include "ordering/entry_ordering.h"

#include "ordering/run_sorter.h"
#include "ordering/sorter.h"

namespace vuvudava {

std::unique_ptr<EntryOrdering> make_entry_ordering(const OrderingSettings& settings,
                                                   SequentialOutput& merge_file,
                                                   SortListener& listener) {
  switch (settings.method) {
    case OrderingMethod::ordered_insertion:
      return std::make_unique<Sorter>(settings.entry_length,
                                      static_cast<std::int32_t>(settings.capacity), merge_file,
                                      listener);
    case OrderingMethod::gather_and_sort:
      return std::make_unique<RunSorter>(settings, merge_file, listener);
  }
  return nullptr;
}

}  // namespace vuvudava
