// A plan's reader over the disk in memory that can stand in for a reader
// ahead of the turn: with WorkAhead on, the plan's work is done on the
// bytes the disk gives a reader ahead, wherever the open and the reads
// would succeed, so that a test can tell a picture described ahead from one
// described in its turn and hold the two to the same outcome.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/disk/planned_reads.h"
#include "test_support/fake_dos_disk.h"

namespace kaplor::testing {

class FakeReadAhead final : public platform::InTurnReads {
 public:
  explicit FakeReadAhead(FakeDosDisk& disk) : InTurnReads(disk), disk_(disk) {}

  void WorkAhead(bool on) { work_ahead_ = on; }

  std::optional<std::string> TakeWorked(std::size_t position) override {
    const std::string path = PathOf(position);
    if (!work_ahead_ || !Plan()->work) return std::nullopt;
    const std::optional<FakeDosDisk::BytesReadAhead> read = disk_.ReadAhead(path, Plan()->ranges);
    if (!read) return std::nullopt;
    return Plan()->work({position, read->length, read->stretches});
  }

 private:
  FakeDosDisk& disk_;
  bool work_ahead_ = false;
};

}  // namespace kaplor::testing
