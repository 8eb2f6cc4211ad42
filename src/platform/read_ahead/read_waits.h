// The judge of whether the reads of a plan wait for the disk, from whether
// each of the last ones did. A page the host dropped now and then makes a
// read wait even on a board that is in memory, and answering that (more
// threads, rings, hints to the host) would cost more than the wait; a disk
// that the reads wait for makes nearly every one wait. So the reads are
// taken to wait once a good share of the last ones did, judged over the
// last reads only, so that a cold area after many warm ones is seen as soon
// as it begins.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kaplor::platform::read_ahead {

class ReadWaits {
 public:
  // Whether the judgement comes back from "the reads wait" when they no
  // longer do.
  enum class Calming { kNever, kAfterAQuietRun };

  explicit ReadWaits(Calming calming) : calming_(calming) {}

  // After each read: whether it waited for the disk.
  void Count(bool waited);
  bool Wait() const { return wait_; }

 private:
  Calming calming_;
  std::size_t judged_reads_ = 0;  // of the last reads (counted in blocks),
  std::size_t judged_waits_ = 0;  // those that waited for the disk
  std::uint64_t reads_since_wait_ = 0;
  bool wait_ = false;
  bool have_waited_ = false;  // wait_ was ever true
};

}  // namespace kaplor::platform::read_ahead
