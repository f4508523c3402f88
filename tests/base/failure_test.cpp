#include "base/failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vuvudava {
namespace {

// An exception that ends the job without being a Failure, as an interruption.
struct Stop : std::exception, ItemMark {
  const char* what() const noexcept override { return "stop"; }
};

// What leaves a part of the job that handles item when what it calls throws:
// the kind of a Failure, the item marked, and what() of anything else.
struct Outcome {
  std::optional<FailureKind> kind;
  std::optional<std::uint32_t> item;
  std::string other;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome passed_on(const std::function<void()>& inner, std::optional<std::uint32_t> item) {
  try {
    try {
      inner();
    } catch (...) {
      rethrow_at_item(item);
    }
  } catch (const Failure& failure) {
    return {failure.kind(), failure.marked_item(), {}};
  } catch (const Stop& stop) {
    return {std::nullopt, stop.marked_item(), stop.what()};
  } catch (const std::exception& other) {
    return {std::nullopt, std::nullopt, other.what()};
  }
  return {};
}

TEST(RethrowAtItem, MarksOnceAndTurnsNoMemoryIntoOutOfMemory) {
  struct Case {
    const char* name;
    std::function<void()> inner;
    std::optional<std::uint32_t> item;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"a failure gets the item",
       [] { throw Failure(FailureKind::disk_full); },
       7,
       {FailureKind::disk_full, 7u, {}}},
      {"item 0 is an item too",
       [] { throw Failure(FailureKind::disk_full); },
       0u,
       {FailureKind::disk_full, 0u, {}}},
      {"an interruption gets it as a failure does",
       [] { throw Stop(); },
       4,
       {std::nullopt, 4u, "stop"}},
      // A part further in marked it last: the outer part leaves its item.
      {"the inner part's item stays",
       [] {
         try {
           throw Failure(FailureKind::device_io_error);
         } catch (...) {
           rethrow_at_item(3);
         }
       },
       9,
       {FailureKind::device_io_error, 3u, {}}},
      {"no item yet: passed on unmarked",
       [] { throw Failure(FailureKind::disk_full); },
       std::nullopt,
       {FailureKind::disk_full, std::nullopt, {}}},
      {"no memory becomes Out of memory at the item",
       [] { throw std::bad_alloc(); },
       12,
       {FailureKind::out_of_memory, 12u, {}}},
      {"no memory and no item: passed on as it is",
       [] { throw std::bad_alloc(); },
       std::nullopt,
       {std::nullopt, std::nullopt, std::bad_alloc().what()}},
      {"anything else passes on as it is",
       [] { throw std::length_error("too long"); },
       5,
       {std::nullopt, std::nullopt, "too long"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(passed_on(c.inner, c.item), c.outcome) << c.name;
  }
}

// Out of memory at an item has the words of the driver's own.
TEST(RethrowAtItem, OutOfMemoryHasNoContext) {
  try {
    try {
      throw std::bad_alloc();
    } catch (...) {
      rethrow_at_item(2);
    }
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.context(), "");
    EXPECT_EQ(failure.os_error(), 0);
    EXPECT_EQ(failure.diagnostic(), "Out of memory");
    return;
  }
  FAIL() << "no failure";
}

}  // namespace
}  // namespace vuvudava
