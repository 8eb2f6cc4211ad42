// The DOS file services the program uses: directory search, numbered file
// slots, deletion and the current directory, all in DOS terms. The layers
// above the host layer reach files only through this interface, so that
// they run on this host's disk or, in their tests, on a disk in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/disk/dos_disk.h"

namespace kaplor::platform {

enum class OpenOutcome { kOpened, kMissing };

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

// Every failure throws DosFailure with the DOS error of the same meaning.
// Slots are numbered from 1; an open of a slot in use, or a use of a free
// one, is "Bad file name or number". Whoever owns the services closes every
// slot when they go.
class DosFileServices {
 public:
  virtual ~DosFileServices() = default;

  // The names of the ordinary, non-hidden files that match the last
  // component of a DOS file specification, as DOS reports them (upper case),
  // in the order the directory holds them. A missing directory gives no
  // names; a name DOS refuses is "Bad file name".
  virtual std::vector<std::string> SearchFiles(std::string_view dos_spec) = 0;
  // The first name SearchFiles would report, or the empty text.
  virtual std::string FindFirstFile(std::string_view dos_spec) = 0;

  virtual int LowestFreeSlot() const = 0;

  // Opens an existing file for reading, shared. Never creates anything: a
  // file that is missing, or is no ordinary file, is kMissing and the slot
  // stays free.
  virtual OpenOutcome OpenForReading(int slot, std::string_view dos_path) = 0;
  // The length a file opened for reading had when it was opened.
  virtual std::int64_t Length(int slot) const = 0;
  // Reads at a byte position; what lies past the end reads as zero bytes.
  virtual void ReadAt(int slot, std::int64_t offset, std::span<std::uint8_t> into) = 0;

  // Creates a missing file (named by its DOS name, upper-cased), otherwise
  // writing continues at the first Ctrl-Z among the last 128 bytes, which
  // ends the text and is cut off with what follows it, or at the end. A
  // read-only file is refused with "Path/File access error".
  virtual void OpenForAppending(int slot, std::string_view dos_path) = 0;
  // Appends the bytes whole or not at all: after a failure (a full disk) the
  // file holds what it held before this write, and the error is thrown.
  virtual void Write(int slot, std::span<const std::uint8_t> bytes) = 0;

  // Closing a free slot does nothing; a failing close is thrown.
  virtual void Close(int slot) = 0;
  // Closes every slot and lets every failure go: for the ends of a run that
  // is already failing.
  virtual void CloseAllQuietly() noexcept = 0;

  // Deletes every ordinary file matching the DOS specification, or none of
  // them: "File not found" when none matches, "Path/File access error" when
  // one of them is read-only.
  virtual void DeleteFiles(std::string_view dos_spec) = 0;
  // Whether the current directory lies on a file system mounted read-only
  // (a CD-ROM), where nothing can have been written or be deleted; false
  // where the host cannot tell.
  virtual bool WorkingDirectoryReadOnly() = 0;

  // The current drive and directory, "C:\WC", or "C:\" at a drive's root;
  // "Path not found" where DOS cannot name it.
  virtual std::string CurrentDirectory() = 0;

  // The plan is handed down once: while it runs, its names are opened by
  // their position in it (OpenPlanned), and the services may fetch them
  // ahead of their turn, with every outcome as without. EndPlan lets all of
  // it go and throws a failing close of anything the plan kept open.
  virtual void BeginPlan(ReadPlan plan) = 0;
  virtual void EndPlan() = 0;
  virtual void EndPlanQuietly() noexcept = 0;
  // The plan's name at a position (from 0), opened for reading as
  // OpenForReading opens it; "Illegal function call" without a plan or for
  // a position past its names.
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
class PlannedReads {
 public:
  PlannedReads(DosFileServices& files, ReadPlan plan) : files_(files) { files_.BeginPlan(std::move(plan)); }
  ~PlannedReads() {
    if (!finished_) files_.EndPlanQuietly();
  }
  PlannedReads(const PlannedReads&) = delete;
  PlannedReads& operator=(const PlannedReads&) = delete;

  void Finish() {
    finished_ = true;
    files_.EndPlan();
  }

 private:
  DosFileServices& files_;
  bool finished_ = false;
};

}  // namespace kaplor::platform
