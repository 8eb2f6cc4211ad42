// Numbered file slots over DOS paths.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/disk/dos_disk.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/planned_reads.h"
#include "platform/dos/dos_error.h"
#include "platform/system/host_fd.h"

namespace kaplor::platform {

namespace posix {
class PlanSide;
}  // namespace posix

// A file read ahead of its turn by whoever runs a plan, and bound to a slot
// as opened and read: the slot then holds no descriptor, and its reads are
// answered from here.
class ReadAheadFile {
 public:
  ReadAheadFile() = default;
  ReadAheadFile(const ReadAheadFile&) = delete;
  ReadAheadFile& operator=(const ReadAheadFile&) = delete;
  virtual ~ReadAheadFile() = default;

  // As a slot's file is read at a position: zeros past the end; a failure
  // is thrown as DosFailure naming the host path.
  virtual void ReadAt(std::int64_t offset, std::span<std::uint8_t> into) const = 0;
};

// The host side of one slot.
struct FileTableSlot {
  HostFd fd{};               // none when free, or when read ahead
  std::int64_t length = -1;  // as opened for reading; -1 otherwise
  // A file read ahead of its turn, taken as opened and read: no descriptor.
  std::shared_ptr<ReadAheadFile> prefetched{};
  // Opened for appending: the file's identity and the size its writes have
  // left it with; -1 otherwise.
  std::int64_t append_size = -1;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The host path it was opened by, for the diagnostic line of a failure.
  std::string host_path{};

  bool InUse() const { return fd.valid() || prefetched != nullptr; }
};

// Files addressed by slot numbers from 1, as DOS programs address them. Every
// failure throws DosFailure with the DOS error of the same meaning. The
// destructor closes every open slot. A plain table: whatever is done for
// speed (reading ahead, keeping the file appended to open) is done above it,
// by the file services, with the slots bound and released here.
class FileTable {
 public:
  // Names are resolved on the disk, which must outlive the table, and
  // opened by their whole paths.
  explicit FileTable(DosDisk& disk);
  // Names opened from the places the plan's side gives, which must outlive
  // the table; it hears how each read went.
  FileTable(DosDisk& disk, posix::PlanSide& plan_side);
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;
  ~FileTable();

  int LowestFreeSlot() const;
  // "Bad file name or number" unless the slot is a free one.
  void CheckFree(int slot, DosOperation operation) const;

  // Opens an existing file for reading, shared. Never creates anything: a
  // file that is missing, or is no longer a regular file, is kMissing and the
  // slot stays free.
  OpenOutcome OpenForReading(int slot, std::string_view dos_path);

  // Opens for appending: creates a missing file (its host name is the DOS
  // name upper-cased), otherwise writing continues at the first Ctrl-Z among
  // the last 128 bytes, which ends the text, or at the end. A read-only file
  // (no owner-write bit) is refused with "Path/File access error", even for
  // root.
  void OpenForAppending(int slot, std::string_view dos_path);
  // The host path the DOS path was last opened for appending by, when it
  // was the last one appended to; nullptr otherwise.
  const std::string* AppendedHostPath(std::string_view dos_path) const;

  // The length of a file opened for reading is the one it had when opened.
  std::int64_t Length(int slot) const;

  // Reads at a byte position; what lies past the end of the file reads as
  // zero bytes.
  void ReadAt(int slot, std::int64_t offset, std::span<std::uint8_t> into);
  // Tells the host which stretches of a file will be read soon, so that it
  // fetches them from the disk while the program works on something else.
  // The file is opened and closed again; nothing is read, and a file that
  // cannot be opened, or is not a regular file, is passed over without a
  // word.
  void AnnounceReads(std::string_view dos_path, std::span<const ReadRange> ranges);

  // Appends the bytes whole or not at all: after a failure (a full disk)
  // the file is cut back to where this write began, then the error is thrown.
  void Write(int slot, std::span<const std::uint8_t> bytes);

  // Binds a free slot to a file opened, or read, elsewhere.
  void Bind(int slot, FileTableSlot bound, DosOperation operation);
  // Frees the slot without closing its file, which is handed back (nothing
  // in use when the slot was free).
  FileTableSlot Release(int slot);
  // Closes a released slot's file; a failing close is thrown.
  static void CloseReleased(FileTableSlot closed);

  void Close(int slot);
  // Closes every slot and lets every failure go: for the ends of a run that
  // is already failing.
  void CloseAllQuietly() noexcept;

 private:
  // The opens themselves; the public ones name the host path of a failure.
  OpenOutcome OpenForReadingAt(int slot, std::string_view dos_path);
  void OpenForAppendingAt(int slot, std::string_view dos_path);

  // Runs an open; when it fails for want of descriptors while descriptors
  // are held for speed, lets them go for the rest of the run and opens again.
  template <typename Open>
  auto SparingDescriptors(Open open);

  DosDisk& disk_;
  std::unique_ptr<posix::PlanSide> own_side_;  // when none was given
  posix::PlanSide& plan_side_;
  std::vector<FileTableSlot> slots_;  // index slot-1
  // The host file behind the DOS name appended to last, so that appending a
  // picture's lines after another's costs no new resolution of the name.
  std::string appended_dos_path_;
  std::string appended_host_path_;
};

// Deletes every regular file matching the DOS specification. "File not
// found" when none matches; a read-only one gives "Path/File access error".
void DeleteFiles(DosDisk& disk, std::string_view dos_spec);

}  // namespace kaplor::platform
