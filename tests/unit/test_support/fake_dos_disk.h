// A DOS disk in memory for the tests of the layers above the host layer:
// directories of files with their bytes and read-only attribute, failures
// planted per operation and path, and a disk that fills up. Searches match
// as DOS does, through the host layer's own pure functions; appends keep
// DOS's Ctrl-Z text end. It keeps a log of what it was made to open, read,
// write and delete, so that a test can tell a picture read twice, a file
// written where none should be, or a work file never deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/disk/dos_file_services.h"
#include "platform/disk/planned_reads.h"
#include "platform/dos/dos_error.h"

namespace kaplor::testing {

class FakeDosDisk : public platform::DosFileServices {
 public:
  enum class Attribute { kNormal, kReadOnly };

  // One thing the disk did, by the file's full path ("C:\GIFS\A.GIF").
  // Only what succeeded is logged: an open of a missing file, a refused
  // write or a planted failure leaves no entry.
  struct Access {
    enum class Kind {
      kOpenRead,    // opened for reading, in its turn or as planned
      kRead,        // read through a slot: offset and size
      kReadAhead,   // read by a reader ahead of its turn: offset and size
      kOpenAppend,  // opened for appending, created when missing
      kWrite,       // appended through a slot: size
      kDelete,      // deleted, one entry a file
    };
    Kind kind;
    std::string path;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    bool operator==(const Access&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Access& access);
  };

  // The current directory, "C:\BBS", exists from the start.
  explicit FakeDosDisk(std::string current_directory = "C:\\BBS");

  // Puts the file in its directory (made when missing; a path without a
  // drive or a root lies below the current directory), replacing one of
  // its name.
  void Put(std::string_view dos_path, std::string_view bytes, Attribute attribute = Attribute::kNormal);
  // The file's bytes; nothing when there is no such file.
  std::optional<std::string> Read(std::string_view dos_path) const;

  // The operation on that path (a file's path, or a search's or deletion's
  // specification, as given or below the current directory; the empty text
  // for the current directory) throws the error from now on.
  void FailOn(platform::DosOperation operation, std::string_view dos_path, platform::DosError error);
  // The disk takes this many bytes more; a write that does not fit is
  // "Disk full" and writes nothing.
  void LimitSpace(std::size_t bytes) { space_ = bytes; }

  const std::vector<Access>& Log() const { return log_; }
  // The log's entries of one kind, in order.
  std::vector<Access> Logged(Access::Kind kind) const;
  // The paths of the log's entries of the kinds that change the disk
  // (appending, writing, deleting), each once.
  std::vector<std::string> PathsChanged() const;
  void ClearLog() { log_.clear(); }

  // What a reader ahead of a file's turn reads of it, with a handle of its
  // own and no slot: the file's length and the bytes of each stretch, as
  // PlannedBytes holds them; logged as read ahead. Nothing where the file is
  // missing or its open or reads would fail: the name is left to its turn.
  struct BytesReadAhead {
    std::int64_t length = 0;
    std::vector<std::vector<std::uint8_t>> stretches;
  };
  std::optional<BytesReadAhead> ReadAhead(std::string_view dos_path, std::span<const platform::ReadRange> ranges);

  std::vector<std::string> SearchFiles(std::string_view dos_spec) override;
  std::string FindFirstFile(std::string_view dos_spec) override;
  int LowestFreeSlot() const override;
  platform::OpenOutcome OpenForReading(int slot, std::string_view dos_path) override;
  std::int64_t Length(int slot) const override;
  void ReadAt(int slot, std::int64_t offset, std::span<std::uint8_t> into) override;
  void OpenForAppending(int slot, std::string_view dos_path) override;
  void Write(int slot, std::span<const std::uint8_t> bytes) override;
  void Close(int slot) override;
  void CloseAllQuietly() noexcept override;
  void DeleteFiles(std::string_view dos_spec) override;
  bool WorkingDirectoryReadOnly() override { return false; }
  std::string CurrentDirectory() override;

 private:
  struct File {
    std::string name;
    std::string bytes;
    Attribute attribute = Attribute::kNormal;
  };
  using Directory = std::vector<File>;  // in the order the files came
  struct Slot {
    std::string directory;
    std::string name;
    bool appending = false;
    std::string bytes;  // as opened for reading
  };
  struct Place {
    std::string directory;  // "C:\GIFS\"
    std::string name;       // "A.GIF", upper-cased
  };

  Place PlaceOf(std::string_view dos_path) const;
  std::string FullPath(const Place& place) const { return place.directory + place.name; }
  void ThrowPlanted(platform::DosOperation operation, const Place& place) const;
  // The place's directory; "Bad file name" or "Path not found" as resolving it would be.
  Directory& DirectoryOrFail(const Place& place);
  File* Find(const Place& place);
  void CheckFree(int slot, platform::DosOperation operation) const;
  Slot& SlotOf(int slot, platform::DosOperation operation);
  const Slot& SlotOf(int slot, platform::DosOperation operation) const;
  void Bind(int slot, Slot bound);

  std::string current_;  // "C:\BBS\"
  std::map<std::string, Directory> directories_;
  std::map<std::pair<platform::DosOperation, std::string>, platform::DosError> planted_;
  std::optional<std::size_t> space_;
  std::vector<std::optional<Slot>> slots_;  // index slot-1
  std::vector<Access> log_;
};

}  // namespace kaplor::testing
