// One file of a plan to read ahead of its turn, and what was read: shared by
// the thread that reads it (a worker, a worker's ring, or the plan's own
// thread) and the slot it is bound to once taken. Only the *_posix.cc files
// of this folder include this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/dos_files.h"
#include "platform/disk/planned_reads.h"

namespace kaplor::platform::read_ahead {

struct PrefetchedFile final : ReadAheadFile {
  enum class State { kQueued, kRunning, kWorking, kDone };

  PrefetchedFile(std::string path, std::vector<ReadRange> stretches)
      : host_path(std::move(path)), ranges(std::move(stretches)) {}

  // Made ready for another file, its buffers kept. Only once no worker
  // holds it: its state is kDone, or it was never queued.
  void Reuse(std::string path, const std::vector<ReadRange>& stretches);

  std::string host_path;
  // The directory of the file held open, and where its name in it begins
  // in host_path; -1: the file is opened by its whole path. Held by the
  // plan's places until no worker can hold the job: a number, not a
  // shared owner, so the threads do not take turns at one count of owners
  // for every file.
  int directory = -1;
  std::size_t name_at = 0;
  // /proc/self/fd held open for the reopen, as above; -1: its whole path is
  // walked.
  int links = -1;
  std::vector<ReadRange> ranges;
  // kDone is stored last, with release: what the worker wrote below is then
  // seen by whoever loads kDone.
  std::atomic<State> state = State::kQueued;
  bool regular = false;  // opened, a regular file, every range read
  int error = 0;         // errno of the call that failed, 0 when none did
  std::int64_t length = -1;
  std::vector<std::vector<std::uint8_t>> bytes;  // one per range read, zeros past the end
  // The plan's work, done on the bytes by the thread that read them, and
  // what it made of them: nothing when there is no work, the file was not
  // read whole or the work failed.
  const PlannedWork* work = nullptr;
  std::size_t position = 0;
  std::optional<std::string> worked;
  // Whoever sets it first does the work: the worker once it has read the
  // file, or the program's thread, which then awaits the read and does the
  // work itself.
  std::atomic<bool> work_claimed = false;

  // The bytes of a range read ahead that starts at the absolute offset and
  // holds at least `size` bytes; nullptr when none does.
  const std::vector<std::uint8_t>* Covering(std::int64_t offset, std::size_t size) const;
  // What the file read ahead holds of the stretch; a stretch it does not
  // hold is read from the file now, through the path it was read ahead from.
  void ReadAt(std::int64_t offset, std::span<std::uint8_t> into) const override;
};

// Opens and reads the file as the table would: its type read on the same
// open, the ranges read whole. Never throws; the outcome is in the job. True
// when a read found its bytes not in the host's memory.
bool ReadAhead(PrefetchedFile& job);

}  // namespace kaplor::platform::read_ahead
