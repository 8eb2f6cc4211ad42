// The DOS file services the program uses: directory search, numbered file
// slots, deletion and the current directory, all in DOS terms, and nothing
// else a disk need not do (the read plan, which only makes reading faster,
// is `PlannedReads`, planned_reads.h). The layers above the host layer
// reach files only through this interface, so that they run on this host's
// disk or, in their tests, on a disk in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::platform {

enum class OpenOutcome { kOpened, kMissing };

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
};

}  // namespace kaplor::platform
