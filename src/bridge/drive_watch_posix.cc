// The POSIX side of the drives' watch: a stat of each root, links followed
// as kaplor follows them.
#include <sys/stat.h>

#include "bridge/bridge_log.h"
#include "bridge/drive_watch.h"
#include "bridge/kaplor_environment.h"

namespace kaplor::bridge {
namespace {

// Any failure of stat, be it a missing path or one that may not be searched, counts as no
// directory.
bool NamesADirectory(const DriveEntry& drive) {
  struct stat info {};
  return !drive.root.empty() && stat(std::string(drive.root).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Variable(char letter) { return std::string("KAPLOR_DRIVE_") + letter; }

}  // namespace

std::vector<std::string> DriveWatch::DrivesNow(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  // Held over the whole loop, so two nodes' threads cannot both find a letter untold and log it
  // twice.
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& entry : entries) {
    const std::optional<DriveEntry> drive = AsDriveEntry(entry);
    // Entries that are no drive's pass through unchanged, in their place.
    if (!drive) {
      kept.push_back(entry);
      continue;
    }
    // A reference, so what is set below lasts to the next call; 'C' has index 2, and a letter
    // outside 'A' to 'Z' would miss the array.
    bool& told = told_[static_cast<std::size_t>(drive->letter - 'A')];
    if (NamesADirectory(*drive)) {
      if (told) Log(Variable(drive->letter) + " names a directory again: drive " + drive->letter + ": is back");
      told = false;
      kept.push_back(entry);
      continue;
    }
    // The entry is left out either way; only the log line is skipped.
    if (told) continue;
    told = true;
    if (drive->root.empty()) {
      Log(Variable(drive->letter) + " is empty: no drive " + drive->letter + ": for calls");
    } else {
      Log(Variable(drive->letter) + " (" + Printable(drive->root) + ") names no directory: no drive " + drive->letter +
          ": for calls until it does");
    }
  }
  return kept;
}

// Neither logs nor touches what DrivesNow remembers; false for an empty list.
bool SomeDriveNamesADirectory(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const std::optional<DriveEntry> drive = AsDriveEntry(entry);
    if (drive && NamesADirectory(*drive)) return true;
  }
  return false;
}

}  // namespace kaplor::bridge
