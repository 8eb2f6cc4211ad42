// Reading the next files of a plan ahead of their turn, on worker threads
// and on the program's thread where no worker has begun them: the opens and
// reads of one directory's pictures do not depend on each other, so the
// disk and the cores serve many at once. Every decision stays with the file
// table on the program's thread, which takes a file read ahead as if it had
// opened and read it itself, or opens it in its turn where the read found
// anything but a regular file read whole. The file services
// own it, above the file table; only the *_posix.cc files of this folder
// include this header.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/disk/dos_disk.h"
#include "platform/disk/dos_files.h"
#include "platform/disk/planned_reads.h"
#include "platform/read_ahead/prefetched_file_posix.h"
#include "platform/read_ahead/read_waits.h"

namespace kaplor::platform::read_ahead {

class RingReads;
class OpenPlaces;

class ReadAheadPool {
 public:
  // Starts `threads` workers; once a good share of the reads ahead find their
  // bytes not in the host's memory, each worker reads many files at once on
  // a ring of its own, or, where no ring is to be had, Submit adds workers up
  // to 32: either way more requests are in flight where the disk, not the
  // cores, is what the reads wait for.
  explicit ReadAheadPool(std::size_t threads);
  ~ReadAheadPool();
  ReadAheadPool(const ReadAheadPool&) = delete;
  ReadAheadPool& operator=(const ReadAheadPool&) = delete;

  // Queues the jobs and wakes an idle worker, which wakes the next while work
  // is left.
  void Submit(std::vector<std::shared_ptr<PrefetchedFile>> jobs);
  // Until the job is done. The calling thread never waits for what it could
  // do: a job no worker has begun it reads and works on itself, this one or,
  // while a worker has it, the earliest still queued; the work on what a
  // worker has read but not begun to work on is its own too. While reads
  // wait for the disk it leaves the reads to the workers: waiting for one
  // costs it no work but keeps it from what it has to do. Its reads are
  // made in a host::ReadingAhead scope, so its own calls to the host stay
  // the same in every run.
  void Await(const std::shared_ptr<PrefetchedFile>& job);
  // Drops what is queued and waits for what runs: afterwards no worker
  // holds a descriptor or touches a job.
  void Quiesce();
  // Whether the reads wait for the disk and go to the workers' rings.
  bool OnRings() const {
    return reads_wait_.load(std::memory_order_relaxed) && !no_rings_.load(std::memory_order_relaxed);
  }

 private:
  void Work();
  void AddWorkers(std::size_t count);
  // Ends the workers once they are done with their files, and joins them.
  void StopWorkers();
  // ReadAhead, its calls marked as reading ahead.
  static bool Read(PrefetchedFile& job);
  // Under the lock, after each read: whether it waited for the disk (none:
  // no read to count).
  void CountRead(std::optional<bool> waited);
  // Await's under the lock: the job the program's thread reads itself (the
  // one awaited, or the earliest queued), or nothing when it is to wait.
  std::shared_ptr<PrefetchedFile> OwnNext(const std::shared_ptr<PrefetchedFile>& job, PrefetchedFile::State state);
  // Until a worker has done the job; then its work, when this thread
  // claimed it first.
  void AwaitWorker(std::unique_lock<std::mutex>& lock, PrefetchedFile& job);
  // Without the lock, the job read: its work done unless the program's
  // thread claimed it, and the job handed over.
  static void Finish(PrefetchedFile& job);
  // Once the reads wait for the disk: the job and the queued ones after it
  // read on the worker's ring, many at once; false where no ring is to be
  // had, and the job is left to ReadAhead.
  bool ReadOnRing(std::unique_ptr<RingReads>& ring, std::shared_ptr<PrefetchedFile>& job);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<PrefetchedFile>> queue_;
  std::size_t running_ = 0;
  std::size_t idle_ = 0;   // workers waiting on wake_
  bool stopping_ = false;  // the workers are to end
  bool awaiting_ = false;  // the program's thread waits on done_
  // Of the reads ahead: once they wait, they are taken to for the rest of
  // the run. Judged under the lock; read without it from reads_wait_.
  ReadWaits waits_{ReadWaits::Calming::kNever};
  std::atomic<bool> reads_wait_{false};
  std::atomic<bool> no_rings_{false};  // a ring could not be had, or failed
  // Whether the last read of the program's thread waited, counted at its
  // next turn under the lock.
  std::optional<bool> own_reads_waited_;
  std::size_t most_threads_;  // lowered when no more threads can be had
  std::vector<std::jthread> threads_;
};

// The reading ahead of one plan: which names are read ahead, on which
// pool, and what is taken for the name opened in its turn. Where it has no
// threads it announces the next names to the host once reads have had to
// wait for the disk.
class PlanReadAhead {
 public:
  // The disk, the table and the places must outlive it.
  PlanReadAhead(DosDisk& disk, FileTable& files, OpenPlaces& places) : disk_(disk), files_(files), places_(places) {}
  // The workers go first: none may still hold a job when the rest goes.
  ~PlanReadAhead() { Stop(); }
  PlanReadAhead(const PlanReadAhead&) = delete;
  PlanReadAhead& operator=(const PlanReadAhead&) = delete;

  // Threads are started for the first plan of more than one name, unless
  // `threads_allowed` is false.
  void Begin(ReadPlan plan, bool threads_allowed);
  void End() noexcept;
  bool Planned() const { return plan_.has_value(); }
  // "Illegal function call" without a plan or past its names.
  void CheckPosition(std::size_t position) const;
  // The DOS path of the plan's name at a position, checked as above.
  std::string PathOf(std::size_t position) const;
  // The name at the position read ahead and done (by a worker, or now on
  // this thread when no worker had taken it yet), when it is the name
  // expected next and it was queued; nullptr otherwise (the name is then
  // opened in its turn).
  std::shared_ptr<PrefetchedFile> Take(std::size_t position);
  // A job whose slot was closed, kept with its buffers for the next names:
  // one directory's reads then allocate nothing.
  void Recycle(std::shared_ptr<PrefetchedFile> job);
  // Nothing read ahead so far is used; reading ahead starts again with the
  // next name opened.
  void Forget();
  // Stops reading ahead for the rest of the run; true when threads ran.
  bool Stop() noexcept;

 private:
  void Queue();
  void Announce(std::size_t opened);
  // Points the job at the held directory of its path, holding it first.
  void HoldDirectoryOf(PrefetchedFile& job);
  DosDisk& disk_;
  FileTable& files_;
  OpenPlaces& places_;
  std::optional<ReadPlan> plan_;
  std::size_t next_ = 0;                 // the name expected to be opened next
  std::size_t announced_ = 0;            // names before this one were announced
  std::unique_ptr<ReadAheadPool> pool_;  // none where reading ahead is off
  bool pool_tried_ = false;
  // The plan's names from next_ on that are read ahead, in order; a null
  // entry is a name left to be opened in its turn.
  std::deque<std::shared_ptr<PrefetchedFile>> ahead_;
  std::vector<std::shared_ptr<PrefetchedFile>> spare_jobs_;
};

// How many threads read ahead on this host to begin with: none where the
// process may run on one core only, since there is nothing to overlap.
std::size_t ReadAheadThreads();

}  // namespace kaplor::platform::read_ahead
