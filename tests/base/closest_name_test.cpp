// The edit distance behind the suggestion after an unknown option, and the
// choice of the names close enough to be offered.

#include "base/closest_name.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

namespace vuvudava {
namespace {

TEST(EditDistance, CountsEachEditOnceAndASwapOfNeighboursAsOne) {
  struct Case {
    std::string_view a, b;
    std::size_t distance;
  };
  const std::vector<Case> cases = {
      {"--large", "--large", 0},   {"--lrage", "--large", 1},   {"--LARGE", "--large", 0},
      {"--larg", "--large", 1},    {"--larrge", "--large", 1},  {"--lbrge", "--large", 1},
      {"", "--plan", 6},           {"--plan", "", 6},           {"--ca", "--abc", 3},
      {"--sortde", "--sorted", 1}, {"--stalbe", "--stable", 1}, {"-v", "-h", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(ClosestNames, OffersOnlyTheNearestNamesThatAreCloseEnough) {
  constexpr std::array<std::string_view, 8> names = {"-C",     "--large", "--stable", "--show",
                                                     "--wait", "--plan",  "-v",       "-h"};
  struct Case {
    std::string_view word;
    std::vector<std::string_view> closest;
  };
  const std::vector<Case> cases = {
      {"--lrage", {"--large"}},
      {"--Large", {"--large"}},
      {"--stabel", {"--stable"}},
      {"--sait", {"--wait"}},
      {"--shaw", {"--show"}},
      {"--plam", {"--plan"}},
      {"--xyzzy", {}},
      // A short name is not offered for a word that only shares a dash.
      {"-x", {}},
      {"-c", {"-C"}},
      // Three edits are too many.
      {"--lxxxe", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(closest_names(c.word, names), c.closest) << c.word;
  }
  // Names equally near are all offered, in the list's order, and a nearer
  // one alone.
  constexpr std::array<std::string_view, 3> rhymes = {"--barge", "--large", "--charge"};
  EXPECT_EQ(closest_names("--marge", rhymes),
            (std::vector<std::string_view>{"--barge", "--large"}));
  EXPECT_EQ(closest_names("--barge", rhymes), (std::vector<std::string_view>{"--barge"}));
}

}  // namespace
}  // namespace vuvudava
