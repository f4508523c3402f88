// The sort of a gathered run of entries into ascending byte order: a radix
// sort on the entry bytes, on one thread or shared by the pool's threads.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/worker_pool.h"

namespace vuvudava {

// Sorts the entries held one after another in entries, entry_length bytes
// each, into ascending unsigned byte order. workspace holds as many bytes and
// takes the entries while they are moved; what it holds afterwards is of no
// use. A radix sort on the entry bytes from the first on: each pass moves a
// group of entries that agree on their first bytes into one bucket per value
// of the next byte, bytes that a whole group shares are stepped over without
// moving anything, and small groups are sorted by comparison. Entries that
// are equal come out next to each other in some order; sort entries of a job
// never are (their record numbers differ).
void radix_sort(std::span<std::uint8_t> entries, std::span<std::uint8_t> workspace,
                std::size_t entry_length);

}  // namespace vuvudava

namespace vuvudava {

// The same order, with the work shared by the pool's threads: the entries are
// counted and moved into buckets by the first byte that tells them apart, all
// threads at once, for as long as a bucket is larger than a thread's share;
// then each bucket is sorted as above on one thread. Every correct sort gives
// the same bytes, since sort entries are never equal.
void radix_sort(std::span<std::uint8_t> entries, std::span<std::uint8_t> workspace,
                std::size_t entry_length, WorkerPool& pool);

}  // namespace vuvudava
