// RunTournament: the loser tree that picks, among the current entries of the
// runs, the one that goes out next, in about log2(runs) comparisons.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vuvudava {

// Picks, among the current entries of the runs, the one that goes out next: the
// smallest in unsigned byte order, the lowest run number among equal ones, end
// entries passed over. A loser tree: after the winner's entry is replaced, one
// match per tree level is replayed, about log2(runs) comparisons, and the
// winner is the same a scan over all runs in increasing order would choose.
//
// The tournament holds pointers to the entries, not copies: an entry's bytes
// must stay in place until that run's entry is set again.
class RunTournament {
 public:
  // Runs 1 .. run_count, all exhausted until set. Throws Failure
  // out_of_string_space when the tree cannot be had.
  RunTournament(std::size_t entry_length, std::int32_t run_count);

  // Sets run's current entry before start(); an end entry marks the run
  // exhausted.
  void set_entry(std::int32_t run, std::span<const std::uint8_t> entry);
  // Marks run exhausted before start().
  void set_exhausted(std::int32_t run);
  // Plays every match once all runs are set.
  void start();

  // The winning run, or 0 when every run is exhausted.
  std::int32_t winner() const;
  // The winner's current entry; winner() must not be 0.
  std::span<const std::uint8_t> winner_entry() const;

  // Gives the winner its next entry (an end entry exhausts it) and replays its
  // matches.
  void replace_winner(std::span<const std::uint8_t> entry);
  // Exhausts the winner and replays its matches.
  void exhaust_winner();

 private:
  // A run's current entry: its leading word, which decides most matches
  // alone, and its bytes. An exhausted run has no bytes and the highest
  // leading word, so that only a tie needs to look further.
  struct Head {
    std::uint64_t leading = UINT64_MAX;
    const std::uint8_t* entry = nullptr;
  };
  // The loser of a match with a copy of its head, which stays valid while the
  // run is not the winner: a replay reads the tree nodes alone.
  struct Loser {
    Head head;
    std::int32_t run = 0;
  };

  // True when head a of run_a goes out before head b of run_b (0-based runs).
  bool beats(const Head& a, std::int32_t run_a, const Head& b, std::int32_t run_b) const;
  void replay_winner();

  std::size_t entry_length_;
  std::int32_t run_count_;
  // Current entry per run (0-based).
  std::vector<Head> heads_;
  // losers_[n] for n = 1 .. runs - 1 is the loser of the match at tree node n.
  // Run i plays at leaf node runs + i, and the parent of node n is n / 2.
  std::vector<Loser> losers_;
  // The overall winner (0-based).
  std::int32_t winner_ = 0;
};

}  // namespace vuvudava
