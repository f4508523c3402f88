// The loser tree's matches on the runs' leading words and bytes, its first
// play and the replay of the winner's path after each new entry.

#include "ordering/run_tournament.h"

#include <cassert>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/failure.h"
#include "ordering/entry_words.h"
#include "ordering/merge_plan.h"

namespace vuvudava {

RunTournament::RunTournament(std::size_t entry_length, std::int32_t run_count)
    : entry_length_(entry_length), run_count_(run_count) {
  assert(run_count >= 1);
  try {
    heads_.assign(static_cast<std::size_t>(run_count), Head{});
    losers_.assign(static_cast<std::size_t>(run_count), Loser{});
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the run heads");
  } catch (const std::length_error&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the run heads");
  }
}

void RunTournament::set_entry(std::int32_t run, std::span<const std::uint8_t> entry) {
  assert(entry.size() == entry_length_);
  if (is_end_entry(entry)) {
    set_exhausted(run);
    return;
  }
  heads_[static_cast<std::size_t>(run - 1)] = {leading_word(entry.data(), entry_length_),
                                               entry.data()};
}

void RunTournament::set_exhausted(std::int32_t run) {
  heads_[static_cast<std::size_t>(run - 1)] = Head{};
}

bool RunTournament::beats(const Head& a, std::int32_t run_a, const Head& b,
                          std::int32_t run_b) const {
  if (a.leading != b.leading) return a.leading < b.leading;
  if (a.entry == nullptr) return false;
  if (b.entry == nullptr) return true;
  const int order = compare_after_leading_word(a.entry, b.entry, entry_length_);
  return order < 0 || (order == 0 && run_a < run_b);
}

void RunTournament::start() {
  const auto runs = static_cast<std::size_t>(run_count_);
  // The winner of every node, leaves included, while the tree is built; each
  // node is written before it is read.
  const auto winners = std::make_unique_for_overwrite<std::int32_t[]>(2 * runs);
  for (std::size_t i = 0; i < runs; ++i) winners[runs + i] = static_cast<std::int32_t>(i);
  for (std::size_t node = runs - 1; node >= 1; --node) {
    std::int32_t first = winners[2 * node];
    std::int32_t second = winners[2 * node + 1];
    const Head& first_head = heads_[static_cast<std::size_t>(first)];
    const Head& second_head = heads_[static_cast<std::size_t>(second)];
    if (beats(second_head, second, first_head, first)) std::swap(first, second);
    winners[node] = first;
    losers_[node] = {heads_[static_cast<std::size_t>(second)], second};
  }
  winner_ = winners[1];
}

std::int32_t RunTournament::winner() const {
  return heads_[static_cast<std::size_t>(winner_)].entry == nullptr ? 0 : winner_ + 1;
}

std::span<const std::uint8_t> RunTournament::winner_entry() const {
  const std::uint8_t* const entry = heads_[static_cast<std::size_t>(winner_)].entry;
  assert(entry != nullptr);
  return {entry, entry_length_};
}

void RunTournament::replace_winner(std::span<const std::uint8_t> entry) {
  set_entry(winner_ + 1, entry);
  replay_winner();
}

void RunTournament::exhaust_winner() {
  set_exhausted(winner_ + 1);
  replay_winner();
}

void RunTournament::replay_winner() {
  // Only the winner's entry changed, and it won every match on its way to the
  // root: each of those matches is played again against the loser kept there.
  std::int32_t candidate = winner_;
  Head candidate_head = heads_[static_cast<std::size_t>(candidate)];
  for (auto node = (static_cast<std::size_t>(candidate) + static_cast<std::size_t>(run_count_)) / 2;
       node >= 1; node /= 2) {
    Loser& loser = losers_[node];
    if (beats(loser.head, loser.run, candidate_head, candidate)) {
      std::swap(loser.head, candidate_head);
      std::swap(loser.run, candidate);
    }
  }
  winner_ = candidate;
}

}  // namespace vuvudava
