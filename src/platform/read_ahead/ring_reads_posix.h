// Many files of a plan opened and read at once through one io_uring, for a
// disk that the reads wait for: a thread gives the host one request at a
// time, a ring as many as it holds, and the cold opens (the inode reads) go
// to the host's own workers, so they overlap too. Each file is completed as
// ReadAhead completes it: the same bytes, length and errno, the type read on
// the same open before anything is opened for reading. Only the *_posix.cc
// files of this folder include this header.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/read_ahead/prefetched_file_posix.h"

namespace kaplor::platform::read_ahead {

class RingReads {
 public:
  // A ring for up to `files` files at once; nullptr where the host gives
  // none (no io_uring in the kernel, a sandbox or a setting that forbids it,
  // no memory for it): the files are then read with ReadAhead.
  static std::unique_ptr<RingReads> Open(std::size_t files);
  ~RingReads();
  RingReads(const RingReads&) = delete;
  RingReads& operator=(const RingReads&) = delete;

  // Takes files from `next` while fewer than the ring's are under way, until
  // `next` gives none and each taken is complete, and hands each to `done`
  // as it completes, in whatever order. Never throws. Once the ring itself
  // has failed, no more are taken, those under way are completed all the
  // same, and Broken() tells it.
  using Next = std::function<std::shared_ptr<PrefetchedFile>()>;
  using Done = std::function<void(const std::shared_ptr<PrefetchedFile>&)>;
  void Run(const Next& next, const Done& done) noexcept;
  bool Broken() const { return broken_; }

 private:
  struct Ring;
  struct Flight;
  // One Run: the files under way and the steps that take them to their end.
  class Pass;
  explicit RingReads(std::unique_ptr<Ring> ring, std::size_t files);

  std::unique_ptr<Ring> ring_;
  std::size_t files_;
  bool broken_ = false;
};

}  // namespace kaplor::platform::read_ahead
