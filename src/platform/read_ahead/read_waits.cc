// The judge of the reads' waits; see read_waits.h.
#include "platform/read_ahead/read_waits.h"

namespace kaplor::platform::read_ahead {
namespace {

// A quarter of the last reads, and 16 at least, out of blocks of 256.
constexpr std::size_t kWaitsToBeSeen = 16;
constexpr std::size_t kReadsPerWait = 4;
constexpr std::size_t kReadsJudged = 256;
// The host also declines a read from memory now and then where it would
// only start reading ahead of its own (a few such reads in every warm run
// of a large board, each then hinting 64 names that were in memory all
// along). Where the judgement calms, the reads no longer wait once this
// many in a row have not waited (the hints may be what served them), and
// from then on a single wait is enough again.
constexpr std::uint64_t kReadsUntilCalm = 256;

}  // namespace

void ReadWaits::Count(bool waited) {
  ++judged_reads_;
  if (waited) {
    ++judged_waits_;
    reads_since_wait_ = 0;
    if (have_waited_) wait_ = true;
  } else if (calming_ == Calming::kAfterAQuietRun && ++reads_since_wait_ >= kReadsUntilCalm) {
    wait_ = false;
  }
  if (judged_waits_ >= kWaitsToBeSeen && judged_waits_ * kReadsPerWait >= judged_reads_) {
    wait_ = have_waited_ = true;
  }
  if (judged_reads_ == kReadsJudged) judged_reads_ = judged_waits_ = 0;
}

}  // namespace kaplor::platform::read_ahead
