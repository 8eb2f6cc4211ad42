// The process's working directory, changed once at start.
#pragma once

#include <string>

#include "platform/disk/drives.h"

namespace kaplor::platform {

// Makes the host directory the working directory, when it lies on one of the
// drives (followed through symbolic links). "Path not found" when it is
// missing, no directory, or outside every drive. Must come before the disk
// first reads its working directory.
void EnterHostDirectory(const DriveMap& drives, const std::string& host_path);

}  // namespace kaplor::platform
