// Files of a plan opened and read many at once through an io_uring; see
// ring_reads_posix.h.
#include "platform/read_ahead/ring_reads_posix.h"

#include <fcntl.h>
#if KAPLOR_RINGS
#include <liburing.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/disk/file_access_posix.h"
#include "platform/system/host_calls_posix.h"

namespace kaplor::platform::read_ahead {

#if KAPLOR_RINGS

namespace {

// A completion names the file under way and what it answers: its open, or
// the read of one of its ranges.
constexpr unsigned kOpBits = 16;
constexpr std::uint64_t kOpen = 0;
std::uint64_t Tag(std::size_t flight, std::uint64_t op) { return (std::uint64_t{flight} << kOpBits) | op; }
std::uint64_t ReadOp(std::size_t range) { return std::uint64_t{range} + 1; }

// One read of a stretch asks for no more than this; what is left is asked
// for again, as a short read's rest is.
constexpr std::size_t kMostPerRead = std::size_t{1} << 30;

// A ring whose submissions wait for the disk only: completions are taken
// when this thread asks for them, with no interrupt of it meanwhile. An
// older kernel that knows none of these flags gives a plain ring.
constexpr unsigned kQuietFlags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;

}  // namespace

struct RingReads::Ring {
  io_uring ring{};
};

// A file under way: the job, its descriptor once it is open for reading,
// and how far each of its reads has got.
struct RingReads::Flight {
  std::shared_ptr<PrefetchedFile> job;
  HostFd fd;
  std::vector<std::size_t> got;
  std::vector<int> errors;
  std::size_t reads = 0;  // reads under way
  bool given_up = false;  // a read could not be queued: the file is left to its turn
};

std::unique_ptr<RingReads> RingReads::Open(std::size_t files) {
  files = std::max<std::size_t>(files, 1);
  // The open or the reads of every file at once (two ranges each, as a
  // plan has), so that queuing never waits for room.
  const auto entries = static_cast<unsigned>(std::bit_ceil(files * 2));
  auto ring = std::make_unique<Ring>();
  int set_up = host::RingSetup(entries, kQuietFlags, &ring->ring);
  if (set_up == -EINVAL) set_up = host::RingSetup(entries, 0, &ring->ring);
  if (set_up < 0) return nullptr;
  return std::unique_ptr<RingReads>(new RingReads(std::move(ring), files));
}

RingReads::RingReads(std::unique_ptr<Ring> ring, std::size_t files) : ring_(std::move(ring)), files_(files) {}

RingReads::~RingReads() { host::RingExit(&ring_->ring); }

// A pass of Run, in its steps: files taken while there is room (Fill,
// Begin), the ring submitted and waited on (Submit), its answers taken
// (Reap) and each handed to the step it answers (Opened, Read), a file ended
// once its reads are (ReadAll, GiveUp, Complete).
class RingReads::Pass {
 public:
  Pass(RingReads& reads, const Next& next, const Done& done)
      : reads_(reads), ring_(reads.ring_->ring), next_(next), done_(done), flights_(reads.files_) {
    free_.reserve(flights_.size());
    for (Flight& flight : flights_) free_.push_back(&flight);
    answers_.reserve(flights_.size() * 2);
  }

  void Go() {
    for (;;) {
      Fill();
      if (under_way_ == 0) return;
      Submit();
      Reap();
    }
  }

 private:
  void Fill();
  void Submit();
  void Reap();
  void Begin(Flight& flight, std::shared_ptr<PrefetchedFile> job);
  void Opened(Flight& flight, int made);
  void QueueReads(Flight& flight);
  bool QueueRead(Flight& flight, std::size_t k);
  void Read(Flight& flight, std::size_t k, int made);
  void ReadAll(Flight& flight);
  void GiveUp(Flight& flight);
  void Complete(Flight& flight);
  io_uring_sqe* NextSqe();
  std::size_t IndexOf(const Flight& flight) const { return static_cast<std::size_t>(&flight - flights_.data()); }

  RingReads& reads_;
  io_uring& ring_;
  const Next& next_;
  const Done& done_;
  std::vector<Flight> flights_;
  std::vector<Flight*> free_;
  std::size_t under_way_ = 0;
  int failures_ = 0;  // of the submissions in a row
  std::vector<std::pair<std::uint64_t, int>> answers_;
};

void RingReads::Run(const Next& next, const Done& done) noexcept { Pass(*this, next, done).Go(); }

void RingReads::Pass::Fill() {
  while (!reads_.broken_ && under_way_ < flights_.size()) {
    std::shared_ptr<PrefetchedFile> job = next_();
    if (!job) return;
    Flight& flight = *free_.back();
    free_.pop_back();
    Begin(flight, std::move(job));
  }
}

void RingReads::Pass::Submit() {
  if (host::RingSubmitAndWait(&ring_, 1) >= 0) {
    failures_ = 0;
    return;
  }
  // What is under way still lands in the buffers of its files: taken to its
  // end all the same, and no more is begun.
  reads_.broken_ = true;
  if (++failures_ > 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void RingReads::Pass::Reap() {
  unsigned head = 0;
  unsigned seen = 0;
  answers_.clear();
  io_uring_cqe* cqe = nullptr;
  io_uring_for_each_cqe(&ring_, head, cqe) {
    ++seen;
    answers_.emplace_back(io_uring_cqe_get_data64(cqe), cqe->res);
  }
  io_uring_cq_advance(&ring_, seen);
  for (const auto& [tag, made] : answers_) {
    Flight& flight = flights_[tag >> kOpBits];
    const std::uint64_t op = tag & ((std::uint64_t{1} << kOpBits) - 1);
    if (op == kOpen) {
      Opened(flight, made);
    } else {
      Read(flight, static_cast<std::size_t>(op - 1), made);
    }
  }
}

// Room for one more submission, made by submitting what is queued.
io_uring_sqe* RingReads::Pass::NextSqe() {
  io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
  if (sqe == nullptr && host::RingSubmitAndWait(&ring_, 0) >= 0) sqe = io_uring_get_sqe(&ring_);
  return sqe;
}

void RingReads::Pass::Complete(Flight& flight) {
  flight.fd.Reset();
  std::shared_ptr<PrefetchedFile> job = std::move(flight.job);
  flight.job.reset();
  free_.push_back(&flight);
  --under_way_;
  done_(job);
}

// A file the ring cannot go on with is left to be opened in its turn, as a
// name never read ahead is.
void RingReads::Pass::GiveUp(Flight& flight) {
  PrefetchedFile& job = *flight.job;
  job.regular = false;
  job.error = 0;
  Complete(flight);
}

bool RingReads::Pass::QueueRead(Flight& flight, std::size_t k) {
  io_uring_sqe* sqe = NextSqe();
  if (sqe == nullptr) return false;
  PrefetchedFile& job = *flight.job;
  std::vector<std::uint8_t>& bytes = job.bytes[k];
  const std::size_t got = flight.got[k];
  const std::size_t size = std::min(bytes.size() - got, kMostPerRead);
  const auto at = static_cast<std::uint64_t>(job.ranges[k].StartIn(job.length)) + got;
  io_uring_prep_read(sqe, flight.fd.get(), bytes.data() + got, static_cast<unsigned>(size), at);
  io_uring_sqe_set_data64(sqe, Tag(IndexOf(flight), ReadOp(k)));
  return true;
}

void RingReads::Pass::Begin(Flight& flight, std::shared_ptr<PrefetchedFile> job) {
  flight.job = std::move(job);
  flight.given_up = false;
  flight.reads = 0;
  ++under_way_;
  io_uring_sqe* sqe = NextSqe();
  if (sqe == nullptr) {
    GiveUp(flight);
    return;
  }
  const PrefetchedFile& file = *flight.job;
  if (file.directory >= 0) {
    io_uring_prep_openat(sqe, file.directory, file.host_path.c_str() + file.name_at, O_PATH | O_CLOEXEC, 0);
  } else {
    io_uring_prep_openat(sqe, AT_FDCWD, file.host_path.c_str(), O_PATH | O_CLOEXEC, 0);
  }
  io_uring_sqe_set_data64(sqe, Tag(IndexOf(flight), kOpen));
}

// The rest of ReadAhead's open, on this thread: the type read from the
// descriptor the ring opened (the inode is in memory by now), the same file
// opened for reading through its link, then the reads queued.
void RingReads::Pass::Opened(Flight& flight, int made) {
  PrefetchedFile& job = *flight.job;
  const int result = host::RingResult("open", made);
  if (result < 0 && made >= 0) HostFd(made).Reset();
  if (result < 0) {
    job.error = -result;
    Complete(flight);
    return;
  }
  posix::RegularForReading reopened = posix::ReopenIfRegular(HostFd(result), job.links);
  job.error = reopened.error;
  if (!reopened.fd.valid()) {
    Complete(flight);
    return;
  }
  flight.fd = std::move(reopened.fd);
  job.length = reopened.status.st_size;
  // Only the probe's stretches are wanted: the host's read-ahead of the
  // header's pages would fetch from the disk four times what is read, on a
  // disk that is what the reads wait for. Nothing else changes (a failure
  // only leaves the read-ahead on).
  static_cast<void>(host::FAdvise(flight.fd.get(), 0, 0, POSIX_FADV_RANDOM));
  QueueReads(flight);
}

// A read for each range that starts within the file; a file with none to
// make is complete at once, with zeros.
void RingReads::Pass::QueueReads(Flight& flight) {
  PrefetchedFile& job = *flight.job;
  const std::size_t ranges = job.ranges.size();
  job.bytes.resize(ranges);
  flight.got.assign(ranges, 0);
  flight.errors.assign(ranges, 0);
  for (std::size_t k = 0; k < ranges; ++k) {
    job.bytes[k].resize(static_cast<std::size_t>(std::max<std::int64_t>(job.ranges[k].size, 0)));
    if (job.ranges[k].StartIn(job.length) < 0 || job.bytes[k].empty()) continue;
    if (!QueueRead(flight, k)) {
      flight.given_up = true;
      break;
    }
    ++flight.reads;
  }
  if (flight.reads > 0) return;
  if (flight.given_up) {
    GiveUp(flight);
    return;
  }
  job.regular = true;
  for (std::vector<std::uint8_t>& bytes : job.bytes) std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  Complete(flight);
}

void RingReads::Pass::Read(Flight& flight, std::size_t k, int made) {
  const int result = host::RingResult("read", made);
  if (result == -EINTR && QueueRead(flight, k)) return;
  if (result < 0) {
    flight.errors[k] = -result;
  } else if (result > 0) {
    flight.got[k] += static_cast<std::size_t>(result);
    if (flight.got[k] < flight.job->bytes[k].size()) {
      if (QueueRead(flight, k)) return;
      flight.given_up = true;
    }
  }
  if (--flight.reads == 0) ReadAll(flight);
}

// As ReadAhead ends its reads: zeros past what each got, the first range
// that failed the last one kept, with its errno.
void RingReads::Pass::ReadAll(Flight& flight) {
  if (flight.given_up) {
    GiveUp(flight);
    return;
  }
  PrefetchedFile& job = *flight.job;
  for (std::size_t k = 0; k < job.bytes.size(); ++k) {
    std::vector<std::uint8_t>& bytes = job.bytes[k];
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(flight.got[k]), bytes.end(), std::uint8_t{0});
    if (flight.errors[k] != 0) {
      job.error = flight.errors[k];
      job.bytes.resize(k + 1);
      break;
    }
  }
  job.regular = job.error == 0;
  Complete(flight);
}

#else

// Built without liburing: no ring is ever had, and the workers read each
// file with ReadAhead.
struct RingReads::Ring {};
struct RingReads::Flight {};
class RingReads::Pass {};

std::unique_ptr<RingReads> RingReads::Open(std::size_t /*files*/) { return nullptr; }
RingReads::RingReads(std::unique_ptr<Ring> ring, std::size_t files) : ring_(std::move(ring)), files_(files) {}
RingReads::~RingReads() = default;
void RingReads::Run(const Next& /*next*/, const Done& /*done*/) noexcept {}

#endif

}  // namespace kaplor::platform::read_ahead
