// The read plan: the names of one directory that are about to be opened one
// after another, handed down once so that they may be fetched ahead of
// their turn. It is an interface of its own beside the file services: the
// file services are what a disk must do, the plan only what makes reading
// many files faster. This host's reads ahead implement it (`read_ahead/`),
// and `InTurnReads` opens each name in its turn through any file services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/dos_file_services.h"

namespace kaplor::platform {

// A stretch of a file that is about to be read. A negative offset counts
// back from the end of the file.
struct ReadRange {
  std::int64_t offset = 0;
  std::int64_t size = 0;

  // The absolute offset in a file of that length; negative when the stretch
  // would begin before the file does.
  std::int64_t StartIn(std::int64_t length) const { return offset < 0 ? length + offset : offset; }
};

// A planned file as it was read: its position in the plan, its length when
// it was opened, and the bytes of each of the plan's stretches, as ReadAt
// gives them (zeros past the end; zeros, too, for a stretch that would begin
// before the file does, which ReadAt refuses).
struct PlannedBytes {
  std::size_t position = 0;
  std::int64_t length = 0;
  std::span<const std::vector<std::uint8_t>> stretches;
};

// What a plan's reader makes of each file it reads: a text for the thread
// that runs the plan. It runs on whichever thread read the file, so it
// touches nothing but its argument and what stays unchanged while the plan
// runs; it may throw, and the file is then opened in its turn instead.
using PlannedWork = std::function<std::string(const PlannedBytes&)>;

// The names of one directory that are about to be opened for reading one
// after another, in this order, and the stretches each will be read at.
struct ReadPlan {
  std::string directory;                  // a DOS directory text, "C:\GIFS\"
  const std::vector<std::string>* names;  // outlives the plan
  std::vector<ReadRange> ranges;
  PlannedWork work{};  // none: the files are only read ahead
};

// A plan's reader over the file services whose slots it opens: every
// outcome is the one the file services give, only sooner. Failures throw
// DosFailure as the file services do.
class PlannedReads {
 public:
  virtual ~PlannedReads() = default;

  // The plan is handed down once: while it runs, its names are opened by
  // their position in it (OpenPlanned), and may be fetched ahead of their
  // turn, with every outcome as without. EndPlan lets all of it go and
  // throws a failing close of anything the plan kept open.
  virtual void BeginPlan(ReadPlan plan) = 0;
  virtual void EndPlan() = 0;
  virtual void EndPlanQuietly() noexcept = 0;
  // The plan's name at a position (from 0), opened in a slot of the file
  // services as their OpenForReading opens it; "Illegal function call"
  // without a plan or for a position past its names.
  virtual OpenOutcome OpenPlanned(int slot, std::size_t position) = 0;
  // After the run has waited (for the operator, for a child): nothing read
  // ahead before the wait is used after it.
  virtual void ForgetReadAhead() = 0;
  // The plan's work on its name at a position, where the name was read, as
  // OpenPlanned would have opened and read it, by a reader ahead of its
  // turn; nothing otherwise, and the name is then opened with OpenPlanned as
  // without. "Illegal function call" as for OpenPlanned.
  virtual std::optional<std::string> TakeWorked(std::size_t position) = 0;
};

// A plan for the life of a scope: Finish ends it and reports a failing
// close; it ends quietly on every other way out.
class ScopedPlan {
 public:
  ScopedPlan(PlannedReads& reads, ReadPlan plan) : reads_(reads) { reads_.BeginPlan(std::move(plan)); }
  ~ScopedPlan() {
    if (!finished_) reads_.EndPlanQuietly();
  }
  ScopedPlan(const ScopedPlan&) = delete;
  ScopedPlan& operator=(const ScopedPlan&) = delete;

  void Finish() {
    finished_ = true;
    reads_.EndPlan();
  }

 private:
  PlannedReads& reads_;
  bool finished_ = false;
};

// The plan with nothing ahead: each name is opened in its turn by the file
// services' OpenForReading, and no work is ever done ahead. For file
// services that read nothing ahead, as a disk in memory.
class InTurnReads : public PlannedReads {
 public:
  explicit InTurnReads(DosFileServices& files) : files_(files) {}

  void BeginPlan(ReadPlan plan) override { plan_ = std::move(plan); }
  void EndPlan() override { plan_.reset(); }
  void EndPlanQuietly() noexcept override { plan_.reset(); }
  OpenOutcome OpenPlanned(int slot, std::size_t position) override;
  void ForgetReadAhead() override {}
  std::optional<std::string> TakeWorked(std::size_t position) override;

  // The plan in force; none between plans.
  const ReadPlan* Plan() const { return plan_ ? &*plan_ : nullptr; }

 protected:
  // The DOS path of the plan's name at a position; "Illegal function call"
  // as for OpenPlanned.
  std::string PathOf(std::size_t position) const;

 private:
  DosFileServices& files_;
  std::optional<ReadPlan> plan_;
};

}  // namespace kaplor::platform
