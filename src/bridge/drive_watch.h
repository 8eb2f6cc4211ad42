// The bridge's drives as they are at each call: a KAPLOR_DRIVE_x counts
// only while it names an existing directory (a CD-ROM's mount point may
// come and go), and the log says when one does not.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace kaplor::bridge {

// Shared by every node's thread.
class DriveWatch {
 public:
  // The entries less every KAPLOR_DRIVE_x that is empty or names no
  // existing directory now. Each such variable is logged once, and again
  // only after it has named a directory in between.
  std::vector<std::string> DrivesNow(const std::vector<std::string>& entries);

 private:
  std::mutex mutex_;
  std::array<bool, 26> told_{};  // per drive letter: logged as no drive, not named a directory since
};

// Whether some KAPLOR_DRIVE_x of the entries names an existing directory:
// without one a DOS caller would have no drive at all.
bool SomeDriveNamesADirectory(const std::vector<std::string>& entries);

}  // namespace kaplor::bridge
