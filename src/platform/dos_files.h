// Numbered file slots over DOS paths.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kaplor::platform {

constexpr int kCatalogueSlot = 1;

enum class OpenOutcome { kOpened, kMissing };

// Files addressed by slot numbers from 1, as DOS programs address them. Every
// failure throws DosFailure with the DOS error of the same meaning. The
// destructor closes every open slot.
class FileTable {
 public:
  FileTable() = default;
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;
  ~FileTable();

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

  std::int64_t Length(int slot) const;

  // Reads at a byte position; what lies past the end of the file reads as
  // zero bytes.
  void ReadAt(int slot, std::int64_t offset, std::span<std::uint8_t> into) const;

  // Appends the bytes whole or not at all: after a failure (a full disk)
  // the file is cut back to where this write began, then the error is thrown.
  void Write(int slot, std::span<const std::uint8_t> bytes);

  void Close(int slot);
  void CloseAll();

 private:
  std::vector<int> host_handles_;  // index slot-1; -1 when free
};

// Deletes every regular file matching the DOS specification. "File not
// found" when none matches; a read-only one gives "Path/File access error".
void DeleteFiles(std::string_view dos_spec);

}  // namespace kaplor::platform
