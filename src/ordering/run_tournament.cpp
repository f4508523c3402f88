#include "ordering/run_tournament.h"

#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "fileio/failure.h"
#include "ordering/merge_plan.h"

namespace vuvudava {

RunTournament::RunTournament(std::size_t entry_length, std::int32_t run_count)
    : entry_length_(entry_length), run_count_(run_count) {
  assert(run_count >= 1);
  try {
    entries_.assign(static_cast<std::size_t>(run_count), nullptr);
    loser_.assign(static_cast<std::size_t>(run_count), 0);
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the run heads");
  } catch (const std::length_error&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the run heads");
  }
}

void RunTournament::set_entry(std::int32_t run, std::span<const std::uint8_t> entry) {
  assert(entry.size() == entry_length_);
  entries_[static_cast<std::size_t>(run - 1)] = is_end_entry(entry) ? nullptr : entry.data();
}

void RunTournament::set_exhausted(std::int32_t run) {
  entries_[static_cast<std::size_t>(run - 1)] = nullptr;
}

bool RunTournament::beats(std::int32_t a, std::int32_t b) const {
  const std::uint8_t* const entry_a = entries_[static_cast<std::size_t>(a)];
  const std::uint8_t* const entry_b = entries_[static_cast<std::size_t>(b)];
  if (entry_a == nullptr) return false;
  if (entry_b == nullptr) return true;
  // All entries of a job have the same length, so byte order is memcmp order.
  const int order = std::memcmp(entry_a, entry_b, entry_length_);
  return order < 0 || (order == 0 && a < b);
}

void RunTournament::start() {
  const auto runs = static_cast<std::size_t>(run_count_);
  // The winner of every node, leaves included, while the tree is built.
  std::vector<std::int32_t> winners(2 * runs);
  for (std::size_t i = 0; i < runs; ++i) winners[runs + i] = static_cast<std::int32_t>(i);
  for (std::size_t node = runs - 1; node >= 1; --node) {
    std::int32_t first = winners[2 * node];
    std::int32_t second = winners[2 * node + 1];
    if (beats(second, first)) std::swap(first, second);
    winners[node] = first;
    loser_[node] = second;
  }
  loser_[0] = winners[1];
}

std::int32_t RunTournament::winner() const {
  const std::int32_t best = loser_[0];
  return entries_[static_cast<std::size_t>(best)] == nullptr ? 0 : best + 1;
}

std::span<const std::uint8_t> RunTournament::winner_entry() const {
  const std::uint8_t* const entry = entries_[static_cast<std::size_t>(loser_[0])];
  assert(entry != nullptr);
  return {entry, entry_length_};
}

void RunTournament::replace_winner(std::span<const std::uint8_t> entry) {
  set_entry(loser_[0] + 1, entry);
  replay_winner();
}

void RunTournament::exhaust_winner() {
  set_exhausted(loser_[0] + 1);
  replay_winner();
}

void RunTournament::replay_winner() {
  // Only the winner's entry changed, and it won every match on its way to the
  // root: each of those matches is played again against the loser kept there.
  std::int32_t candidate = loser_[0];
  for (auto node = (static_cast<std::size_t>(candidate) + static_cast<std::size_t>(run_count_)) / 2;
       node >= 1; node /= 2) {
    if (beats(loser_[node], candidate)) std::swap(loser_[node], candidate);
  }
  loser_[0] = candidate;
}

}  // namespace vuvudava
