// This host's DOS file services: the plain file table, the search and the
// deletion of disk/, with a plan run beside the table by the parts of this
// folder (the held places, the reading ahead, the file kept for the next
// append).
#pragma once

#include <memory>

#include "platform/disk/dos_disk.h"
#include "platform/disk/dos_file_services.h"

namespace kaplor::platform::read_ahead {

// This host's files, over its disk, which must outlive them.
std::unique_ptr<DosFileServices> OpenHostFileServices(DosDisk& disk);

}  // namespace kaplor::platform::read_ahead
