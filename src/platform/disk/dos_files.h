// Numbered file slots over DOS paths.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/disk/dos_disk.h"
#include "platform/disk/dos_file_services.h"
#include "platform/system/host_fd.h"

namespace kaplor::platform {

namespace posix {
struct PrefetchedFile;
class ReadAheadPool;
}  // namespace posix

// The host side of one slot.
struct FileTableSlot {
  HostFd fd{};               // none when free, or when read ahead
  std::int64_t length = -1;  // as opened for reading; -1 otherwise
  // A file read ahead of its turn, taken as opened and read: no descriptor.
  std::shared_ptr<posix::PrefetchedFile> prefetched{};
  // Opened for appending: the file's identity and the size its writes have
  // left it with; -1 otherwise.
  std::int64_t append_size = -1;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The host path it was opened by, for the diagnostic line of a failure.
  std::string host_path{};

  bool InUse() const { return fd.valid() || prefetched != nullptr; }
};

// A host directory kept open while its files are opened one after another.
struct HeldDirectory {
  std::string host_path{};
  HostFd fd;  // none when none is held
};

// Files addressed by slot numbers from 1, as DOS programs address them. Every
// failure throws DosFailure with the DOS error of the same meaning. The
// destructor closes every open slot.
class FileTable {
 public:
  // Names are resolved on the disk, which must outlive the table.
  explicit FileTable(DosDisk& disk);
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;
  ~FileTable();

  DosDisk& disk() { return disk_; }

  int LowestFreeSlot() const;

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

  // While a plan runs, the table opens its names faster and fetches them
  // ahead of their turn, with every outcome as without: it keeps a
  // descriptor of the directory of the files last read and of the file
  // last appended to, and opens and examines files through it, so the host
  // does not walk the whole path for each (the descriptors never reach a
  // child); it reads the next names ahead on threads of its own, or, where
  // it has none, announces them to the host once reads have had to wait for
  // the disk; and the file appended to is kept open between appends while
  // it stays the same file, unchanged by anyone else, and writable.
  // EndPlan (or CloseAllQuietly, or the destructor) lets all of it go.
  void BeginPlan(ReadPlan plan);
  // Ends the plan; a failing close of the file it kept for appending is
  // thrown, as a failing Close would be.
  void EndPlan();
  void EndPlanQuietly() noexcept;
  // After the run has waited (for the operator, for a child): nothing read
  // ahead before the wait is used after it.
  void ForgetReadAhead();

  // Appends the bytes whole or not at all: after a failure (a full disk)
  // the file is cut back to where this write began, then the error is thrown.
  void Write(int slot, std::span<const std::uint8_t> bytes);

  void Close(int slot);
  // Closes every slot and lets every failure go: for the ends of a run that
  // is already failing.
  void CloseAllQuietly() noexcept;

 private:
  // The opens themselves; the public ones name the host path of a failure.
  OpenOutcome OpenForReadingAt(int slot, std::string_view dos_path);
  void OpenForAppendingAt(int slot, std::string_view dos_path);
  // Holds directories (and /proc/self/fd) for the plan's opens, unless
  // descriptors have run short; ReleaseDirectories lets them go.
  void HoldDirectories();
  void ReleaseDirectories();
  // Whether a recent read had to wait for the disk: the files being read are
  // not all in the host's memory, and announcing reads ahead pays. A long
  // run of reads served from memory makes it false again.
  bool ReadsHaveWaited() const;
  // Announces or reads ahead the plan's names after the one about to be
  // opened; the one about to be opened, when it was read ahead.
  std::shared_ptr<posix::PrefetchedFile> ReadAheadOf(std::string_view dos_path);
  void QueueReadAhead();
  void AnnounceAhead(std::size_t opened);
  // Stops reading ahead for the rest of the run.
  void StopReadingAhead();
  // The held /proc/self/fd while directories are held; -1 otherwise.
  int DescriptorLinks();

  // Runs an open; when it fails for want of descriptors while directories
  // are held, lets them go for the rest of the run and opens again.
  template <typename Open>
  auto SparingDescriptors(Open open);

  DosDisk& disk_;
  std::vector<FileTableSlot> slots_;  // index slot-1
  // The host file behind the DOS name appended to last, so that appending a
  // picture's lines after another's costs no new resolution of the name.
  std::string appended_dos_path_;
  std::string appended_host_path_;
  std::int64_t reads_since_wait_ = -1;  // -1: none has waited yet
  bool holding_directories_ = false;
  bool descriptors_short_ = false;  // an open met the limit of descriptors
  HeldDirectory read_directory_;
  HeldDirectory append_directory_;
  HeldDirectory descriptor_links_;  // /proc/self/fd
  bool links_tried_ = false;
  std::optional<ReadPlan> plan_;
  std::size_t plan_next_ = 0;                   // the name expected to be opened next
  std::size_t plan_announced_ = 0;              // names before this one were announced
  std::unique_ptr<posix::ReadAheadPool> pool_;  // none where reading ahead is off
  bool pool_tried_ = false;
  // The plan's names from plan_next_ on that are read ahead, in order; a
  // null entry is a name left to be opened in its turn.
  std::deque<std::shared_ptr<posix::PrefetchedFile>> ahead_;
  // Files read ahead whose slots were closed, kept with their buffers for the
  // next names: one directory's reads then allocate nothing.
  std::vector<std::shared_ptr<posix::PrefetchedFile>> spare_jobs_;
  // The file last appended to, kept open during a plan, and what it was when
  // its slot was closed.
  struct KeptAppend {
    HostFd fd;
    std::int64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  KeptAppend kept_append_;
  // Takes the kept file for an append when it is still the file the name
  // leads to, as it was left; a slot with no descriptor otherwise (and the
  // kept file is closed).
  FileTableSlot TakeKeptAppend();
  // Keeps the file of a slot being closed (its descriptor moves to the
  // table), instead of closing it; false when it is not to be kept.
  bool KeepForAppending(FileTableSlot& slot);
  void CloseKeptAppend();
};

// Deletes every regular file matching the DOS specification. "File not
// found" when none matches; a read-only one gives "Path/File access error".
void DeleteFiles(DosDisk& disk, std::string_view dos_spec);

}  // namespace kaplor::platform
