// Worker threads that open and read a plan's next files ahead of their
// turn; see read_ahead_posix.h.
#include "platform/read_ahead/read_ahead_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/dos/dos_error.h"
#include "platform/read_ahead/open_places_posix.h"
#include "platform/read_ahead/ring_reads_posix.h"
#include "platform/system/cpu_budget.h"
#include "platform/system/host_calls_posix.h"

namespace kaplor::platform::read_ahead {
namespace {

// Files under way at once on each worker's ring.
constexpr std::size_t kRingFiles = 32;

// Signals are the program thread's: a worker never runs a handler.
void BlockSignals() {
  sigset_t all;
  sigfillset(&all);
  static_cast<void>(host::ThreadSigMask(SIG_BLOCK, &all, nullptr));
}

}  // namespace

namespace {

bool HasWork(const PrefetchedFile& job) { return job.regular && job.work != nullptr && *job.work; }

void DoWork(PrefetchedFile& job) {
  try {
    job.worked = (*job.work)({job.position, job.length, job.bytes});
  } catch (...) {
    // Left to the plan's thread, which opens the file in its turn and meets
    // whatever went wrong there.
  }
}

}  // namespace

std::size_t ReadAheadThreads() { return ReadAheadWorkersFor(UsableCores()); }

ReadAheadPool::ReadAheadPool(std::size_t threads) : most_threads_(kMostReadAheadWorkers) {
  try {
    AddWorkers(threads);
  } catch (...) {
    // The workers already started wait for a stop that no destructor would
    // give them: joining them would never end.
    StopWorkers();
    throw;
  }
}

void ReadAheadPool::AddWorkers(std::size_t count) {
  // The workers serve the reading ahead alone: their starts are counted
  // with its calls.
  const host::ReadingAhead ahead;
  for (std::size_t i = 0; i < count; ++i) {
    threads_.push_back(host::StartThread([this] {
      BlockSignals();
      Work();
    }));
  }
}

ReadAheadPool::~ReadAheadPool() { StopWorkers(); }

void ReadAheadPool::StopWorkers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  threads_.clear();
}

void ReadAheadPool::Submit(std::vector<std::shared_ptr<PrefetchedFile>> jobs) {
  if (jobs.empty()) return;
  // Only the program's thread starts workers, so threads_ needs no lock.
  if (threads_.size() < most_threads_ && reads_wait_.load(std::memory_order_relaxed) &&
      no_rings_.load(std::memory_order_relaxed)) {
    try {
      AddWorkers(most_threads_ - threads_.size());
    } catch (const std::system_error&) {
      most_threads_ = threads_.size();
    }
  }
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    for (std::shared_ptr<PrefetchedFile>& job : jobs) queue_.push_back(std::move(job));
    wake = idle_ > 0;
  }
  // One wake-up from this thread: each worker woken wakes the next while
  // work is left, so the cost of waking the pool is not this thread's.
  if (wake) wake_.notify_one();
}

bool ReadAheadPool::Read(PrefetchedFile& job) {
  const host::ReadingAhead marked;
  return ReadAhead(job);
}

void ReadAheadPool::CountRead(std::optional<bool> waited) {
  if (!waited) return;
  waits_.Count(*waited);
  // Stored once: the workers load it after every read.
  if (waits_.Wait() && !reads_wait_.load(std::memory_order_relaxed)) reads_wait_.store(true, std::memory_order_relaxed);
}

// The program's thread reads and works on its own the files no worker has
// begun, the one it awaits first, then, while a worker has that one, the
// earliest still queued: it waits only when every file up to the window's
// end has been begun.
void ReadAheadPool::Await(const std::shared_ptr<PrefetchedFile>& job) {
  for (;;) {
    if (job->state.load(std::memory_order_acquire) == PrefetchedFile::State::kDone) return;
    std::unique_lock lock(mutex_);
    // Workers store kDone outside the lock: acquire, to see what they wrote.
    const PrefetchedFile::State state = job->state.load(std::memory_order_acquire);
    if (state == PrefetchedFile::State::kDone) return;
    const std::shared_ptr<PrefetchedFile> next = OwnNext(job, state);
    if (!next) {
      AwaitWorker(lock, *job);
      return;
    }
    next->state.store(PrefetchedFile::State::kRunning, std::memory_order_relaxed);
    CountRead(own_reads_waited_);
    lock.unlock();
    own_reads_waited_ = Read(*next);
    if (HasWork(*next)) DoWork(*next);
    next->state.store(PrefetchedFile::State::kDone, std::memory_order_release);
  }
}

std::shared_ptr<PrefetchedFile> ReadAheadPool::OwnNext(const std::shared_ptr<PrefetchedFile>& job,
                                                       PrefetchedFile::State state) {
  if (reads_wait_.load(std::memory_order_relaxed)) {
    // Reads that wait for the disk cost this thread no work but keep it
    // from the lines the workers have made: the file goes first to them.
    if (state == PrefetchedFile::State::kQueued) {
      std::erase(queue_, job);
      queue_.push_front(job);
      if (idle_ > 0) wake_.notify_one();
    }
    return nullptr;
  }
  if (state == PrefetchedFile::State::kQueued) {
    // Workers take from the front and so does this thread: the file
    // awaited, when still queued, is nearly always the first.
    if (!queue_.empty() && queue_.front() == job) {
      queue_.pop_front();
    } else {
      std::erase(queue_, job);
    }
    return job;
  }
  if (queue_.empty()) return nullptr;
  std::shared_ptr<PrefetchedFile> next = std::move(queue_.front());
  queue_.pop_front();
  return next;
}

void ReadAheadPool::AwaitWorker(std::unique_lock<std::mutex>& lock, PrefetchedFile& job) {
  // The work is this thread's unless the worker has begun it.
  const bool mine = !job.work_claimed.exchange(true, std::memory_order_acq_rel);
  awaiting_ = true;
  done_.wait(lock, [&job] { return job.state.load(std::memory_order_acquire) == PrefetchedFile::State::kDone; });
  awaiting_ = false;
  lock.unlock();
  if (mine && HasWork(job)) DoWork(job);
}

void ReadAheadPool::Quiesce() {
  std::unique_lock lock(mutex_);
  queue_.clear();
  awaiting_ = true;
  done_.wait(lock, [this] { return running_ == 0; });
  awaiting_ = false;
}

void ReadAheadPool::Work() {
  std::unique_ptr<RingReads> ring;
  std::optional<bool> waited;  // of this worker's last read, not yet counted
  std::unique_lock lock(mutex_);
  for (;;) {
    CountRead(waited);
    waited.reset();
    if (queue_.empty() && !stopping_) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
    }
    if (stopping_) return;
    std::shared_ptr<PrefetchedFile> job = std::move(queue_.front());
    queue_.pop_front();
    job->state.store(PrefetchedFile::State::kRunning, std::memory_order_relaxed);
    ++running_;
    const bool pass_on = !queue_.empty() && idle_ > 0;
    lock.unlock();
    if (pass_on) wake_.notify_one();
    if (ReadOnRing(ring, job)) {
      lock.lock();
      continue;
    }
    // One turn at the lock for each file: the read is counted at the next.
    waited = Read(*job);
    Finish(*job);
    lock.lock();
    --running_;
    // Waking the program's thread costs a system call: only when it waits.
    // It set awaiting_ under the lock before it looked for kDone, so either
    // it saw kDone or it is told here.
    if (awaiting_) done_.notify_all();
  }
}

void ReadAheadPool::Finish(PrefetchedFile& job) {
  if (HasWork(job) && !job.work_claimed.exchange(true, std::memory_order_acq_rel)) {
    job.state.store(PrefetchedFile::State::kWorking, std::memory_order_relaxed);
    DoWork(job);
  }
  job.state.store(PrefetchedFile::State::kDone, std::memory_order_release);
}

bool ReadAheadPool::ReadOnRing(std::unique_ptr<RingReads>& ring, std::shared_ptr<PrefetchedFile>& job) {
  if (!reads_wait_.load(std::memory_order_relaxed) || no_rings_.load(std::memory_order_relaxed)) return false;
  if (!ring) ring = RingReads::Open(kRingFiles);
  if (!ring) {
    // The workers read one file each, and the pool grows instead.
    no_rings_.store(true, std::memory_order_relaxed);
    return false;
  }
  ring->Run(
      [this, &job]() -> std::shared_ptr<PrefetchedFile> {
        if (job) return std::move(job);
        const std::lock_guard lock(mutex_);
        if (stopping_ || queue_.empty()) return nullptr;
        std::shared_ptr<PrefetchedFile> next = std::move(queue_.front());
        queue_.pop_front();
        next->state.store(PrefetchedFile::State::kRunning, std::memory_order_relaxed);
        ++running_;
        return next;
      },
      [this](const std::shared_ptr<PrefetchedFile>& done) {
        Finish(*done);
        const std::lock_guard lock(mutex_);
        CountRead(true);
        --running_;
        if (awaiting_) done_.notify_all();
      });
  if (ring->Broken()) {
    ring.reset();
    no_rings_.store(true, std::memory_order_relaxed);
  }
  return true;
}

// How many names ahead of the one opened are announced to the host where no
// threads read ahead.
constexpr std::size_t kReadAheadDepth = 64;
// How many names ahead of the one opened the workers read. Read in order but
// done out of it: while the program's thread waits for one slow read, the
// workers go on with the names after it instead of running out of work. A
// name is open only while a thread reads it, so at most as many pictures as
// there are workers (32) and the program's thread are open at once, two
// descriptors each; what is done holds bytes only, 3.5 KB a name.
constexpr std::size_t kReadAheadWindow = 128;
// On rings, where one worker has many files under way, the window would
// hold fewer names than the rings have room for: the program's thread
// waiting for one name would soon leave them idle. Still only bytes, 2 MB.
constexpr std::size_t kRingWindow = 512;

void PlanReadAhead::Begin(ReadPlan plan, bool threads_allowed) {
  // The jobs of a plan still running point at its work.
  End();
  plan_ = std::move(plan);
  next_ = 0;
  announced_ = 0;
  ahead_.clear();
  if (!pool_ && !pool_tried_ && threads_allowed && plan_->names->size() > 1) {
    pool_tried_ = true;
    try {
      if (const std::size_t threads = ReadAheadThreads()) pool_ = std::make_unique<ReadAheadPool>(threads);
    } catch (const std::system_error&) {
      // No threads to be had: the names are opened in their turn.
    }
  }
  Queue();
}

void PlanReadAhead::End() noexcept {
  if (pool_) pool_->Quiesce();
  ahead_.clear();
  plan_.reset();
  places_.LetWorkersGo();
}

void PlanReadAhead::CheckPosition(std::size_t position) const {
  if (!plan_ || position >= plan_->names->size()) {
    throw DosFailure(DosError::kIllegalFunctionCall, DosOperation::kOpenRead);
  }
}

std::string PlanReadAhead::PathOf(std::size_t position) const {
  CheckPosition(position);
  return plan_->directory + (*plan_->names)[position];
}

void PlanReadAhead::Forget() {
  if (pool_) pool_->Quiesce();
  ahead_.clear();
  announced_ = next_;
}

bool PlanReadAhead::Stop() noexcept {
  if (!pool_) return false;
  pool_->Quiesce();
  ahead_.clear();
  pool_.reset();
  places_.LetWorkersGo();
  return true;
}

void PlanReadAhead::Recycle(std::shared_ptr<PrefetchedFile> job) {
  if (spare_jobs_.size() < kRingWindow) spare_jobs_.push_back(std::move(job));
}

void PlanReadAhead::HoldDirectoryOf(PrefetchedFile& job) {
  const std::string& path = job.host_path;
  const std::size_t slash = path.rfind('/');
  job.directory = -1;
  job.name_at = 0;
  if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) return;
  const int directory = places_.HoldForWorkers(std::string_view(path.data(), slash));
  job.links = places_.DescriptorLinks();
  if (directory < 0) return;
  job.directory = directory;
  job.name_at = slash + 1;
}

// Resolution stays on this thread; a name that cannot be resolved now is
// left to its turn, which tells why.
void PlanReadAhead::Queue() {
  if (!plan_ || !pool_) return;
  // Topped up by halves, so the workers are woken once for many names.
  const std::size_t window = pool_->OnRings() ? kRingWindow : kReadAheadWindow;
  if (ahead_.size() > window / 2) return;
  const std::vector<std::string>& names = *plan_->names;
  std::vector<std::shared_ptr<PrefetchedFile>> jobs;
  while (ahead_.size() < window && next_ + ahead_.size() < names.size()) {
    const std::string dos_path = plan_->directory + names[next_ + ahead_.size()];
    std::shared_ptr<PrefetchedFile> job;
    try {
      HostPath host = ResolveRemembered(disk_, dos_path);
      if (host.exists && !spare_jobs_.empty()) {
        job = std::move(spare_jobs_.back());
        spare_jobs_.pop_back();
        job->Reuse(std::move(host.path), plan_->ranges);
      } else if (host.exists) {
        job = std::make_shared<PrefetchedFile>(std::move(host.path), plan_->ranges);
      }
      if (job) {
        job->work = &plan_->work;
        job->position = next_ + ahead_.size();
        HoldDirectoryOf(*job);
      }
    } catch (const DosFailure&) {
    }
    if (job) jobs.push_back(job);
    ahead_.push_back(std::move(job));
  }
  pool_->Submit(std::move(jobs));
}

// On a cold disk the host then fetches many names at once, while a warm one
// is spared the hints. Each name is announced once.
void PlanReadAhead::Announce(std::size_t opened) {
  if (!places_.TableReadsWait()) return;
  const std::vector<std::string>& names = *plan_->names;
  announced_ = std::max(announced_, opened);
  for (; announced_ < names.size() && announced_ <= opened + kReadAheadDepth; ++announced_) {
    files_.AnnounceReads(plan_->directory + names[announced_], plan_->ranges);
  }
}

std::shared_ptr<PrefetchedFile> PlanReadAhead::Take(std::size_t position) {
  if (!plan_ || position != next_ || position >= plan_->names->size()) return nullptr;
  const std::size_t opened = next_++;
  if (!pool_) {
    Announce(opened);
    return nullptr;
  }
  std::shared_ptr<PrefetchedFile> job;
  if (!ahead_.empty()) {
    job = std::move(ahead_.front());
    ahead_.pop_front();
  }
  Queue();
  if (job) pool_->Await(job);
  return job;
}

}  // namespace kaplor::platform::read_ahead
