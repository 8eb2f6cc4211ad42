// Numbered file slots over DOS paths.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_disk.h"

namespace kaplor::platform {

constexpr int kCatalogueSlot = 1;

enum class OpenOutcome { kOpened, kMissing };

// The host side of one slot.
struct FileTableSlot {
  int fd = -1;               // -1 when free
  std::int64_t length = -1;  // as opened for reading; -1 otherwise
};

// A stretch of a file that is about to be read. A negative offset counts
// back from the end of the file.
struct ReadRange {
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

// The names of one directory that are about to be opened for reading one
// after another, in this order, and the stretches each will be read at.
struct ReadPlan {
  std::string directory;                  // a DOS directory text, "C:\GIFS\"
  const std::vector<std::string>* names;  // outlives the plan
  std::vector<ReadRange> ranges;
};

// A host directory kept open while its files are opened one after another.
struct HeldDirectory {
  std::string host_path;
  int fd = -1;  // -1 when none is held
};

// Files addressed by slot numbers from 1, as DOS programs address them. Every
// failure throws DosFailure with the DOS error of the same meaning. The
// destructor closes every open slot.
class FileTable {
 public:
  // Names are resolved on the disk, which must outlive the table.
  explicit FileTable(DosDisk& disk) : disk_(disk) {}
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
  // does not walk the whole path for each (no file stays open by it, and
  // the descriptors never reach a child); and once reads have had to wait
  // for the disk it announces the next names' stretches as each name is
  // opened. EndPlan (or CloseAll, or the destructor) lets all of it go.
  void BeginPlan(ReadPlan plan);
  void EndPlan();

  // The directory holding alone, as a plan does it.
  void HoldDirectories();
  void ReleaseDirectories();

  // Appends the bytes whole or not at all: after a failure (a full disk)
  // the file is cut back to where this write began, then the error is thrown.
  void Write(int slot, std::span<const std::uint8_t> bytes);

  void Close(int slot);
  // Closes every slot; the first failure is thrown once all are closed.
  void CloseAll();
  // Closes every slot and lets every failure go: for the ends of a run that
  // is already failing.
  void CloseAllQuietly() noexcept;

 private:
  // Whether a recent read had to wait for the disk: the files being read are
  // not all in the host's memory, and announcing reads ahead pays. A long
  // run of reads served from memory makes it false again.
  bool ReadsHaveWaited() const;
  // Announces the plan's names ahead of the one about to be opened.
  void ReadAheadOf(std::string_view dos_path);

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
  std::optional<ReadPlan> plan_;
  std::size_t plan_next_ = 0;       // the name expected to be opened next
  std::size_t plan_announced_ = 0;  // names before this one were announced
};

// A plan for the life of a scope: ended on every way out.
class PlannedReads {
 public:
  PlannedReads(FileTable& files, ReadPlan plan) : files_(files) { files_.BeginPlan(std::move(plan)); }
  ~PlannedReads() { files_.EndPlan(); }
  PlannedReads(const PlannedReads&) = delete;
  PlannedReads& operator=(const PlannedReads&) = delete;

 private:
  FileTable& files_;
};

// Deletes every regular file matching the DOS specification. "File not
// found" when none matches; a read-only one gives "Path/File access error".
void DeleteFiles(DosDisk& disk, std::string_view dos_spec);

}  // namespace kaplor::platform
