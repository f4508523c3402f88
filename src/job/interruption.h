// Interruption, the stop a signal asks for, thrown only at the job's safe
// points: before the system calls that read or change files, and before each
// block of records, each spill and the merge.

#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "ordering/sort_listener.h"
#include "os/filtered_system_calls.h"
#include "scan/record_scan.h"

namespace vuvudava {

// The job was asked to stop by a signal. Thrown at a safe point and marked with
// the item it stopped at as a failure there is; the driver cleans up as after a
// failure, without a failure report, and ends with 128 + the signal number.
class Interruption : public std::exception, public ItemMark {
 public:
  explicit Interruption(int signal_number) : signal_number_(signal_number) {}
  int signal_number() const { return signal_number_; }
  const char* what() const noexcept override { return "interrupted by a signal"; }

 private:
  int signal_number_;
};

// A safe point: throws Interruption when a signal has been noted.
void stop_if_interrupted();

// System calls with a safe point before every open, read, write, truncation,
// change of permissions, rename, link and flush while armed. The calls a
// clean-up makes (close, unlink, stat) never stop, so that giving files up
// cannot be interrupted, and neither does a lock. The calls of a reader
// thread stop it the same way: what it throws is met where its block is taken.
class InterruptibleSystemCalls final : public FilteredSystemCalls {
 public:
  explicit InterruptibleSystemCalls(SystemCalls& next) : FilteredSystemCalls(next) {}
  // From here on no call stops the job: for the clean-up after it.
  void disarm() { armed_.store(false, std::memory_order_relaxed); }

 protected:
  int check(SystemCall call, std::string_view path, int flags) override;

 private:
  std::atomic<bool> armed_ = true;
};

// The scan's records and the sort's messages with a safe point before each
// block of records (each round of shared blocks), each spill and the merge.
class InterruptibleSort final : public RecordSource, public SortListener, private SharedBlocks {
 public:
  InterruptibleSort(RecordSource& records, SortListener& listener)
      : records_(records), listener_(listener) {}

  std::span<const std::uint8_t> next_records() override;
  void put_back_records(std::size_t count) override { records_.put_back_records(count); }
  SharedBlocks* shared_blocks() override {
    shared_ = records_.shared_blocks();
    return shared_ != nullptr ? this : nullptr;
  }
  void show_spill_start() override;
  void show_spill_end() override;
  void show_merge_start() override;
  // Without a safe point: the index is written at once after it.
  void show_count_message(std::int64_t entry_count) override;

 private:
  std::size_t block_bytes() const override { return shared_->block_bytes(); }
  void start_round() override;
  std::size_t read_block(std::span<std::uint8_t> into) override {
    return shared_->read_block(into);
  }
  bool read_cached_ahead(std::size_t ahead, std::span<std::uint8_t> into) override {
    return shared_->read_cached_ahead(ahead, into);
  }
  void take_cached_block(std::size_t bytes) override { shared_->take_cached_block(bytes); }
  void put_back(std::span<const std::uint8_t> bytes, std::exception_ptr failure) override {
    shared_->put_back(bytes, std::move(failure));
  }

  RecordSource& records_;
  SortListener& listener_;
  SharedBlocks* shared_ = nullptr;
};

}  // namespace vuvudava
