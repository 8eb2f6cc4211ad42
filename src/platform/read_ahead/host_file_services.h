// This host's DOS file services: the plain file table, the search and the
// deletion of disk/, and the plan's reader beside them, run by the parts of
// this folder (the held places, the reading ahead, the file kept for the
// next append).
#pragma once

#include <memory>

#include "platform/disk/dos_disk.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/planned_reads.h"

namespace kaplor::platform::read_ahead {

// The files and the plan's reader over them: the reader opens its names in
// the files' slots, and the files keep what a plan read ahead until its
// slot is closed, so the two are made together.
struct HostFiles {
  std::unique_ptr<DosFileServices> files;
  std::unique_ptr<PlannedReads> plan;  // must go before `files`
};

// This host's files and their plan's reader, over its disk, which must
// outlive them.
HostFiles OpenHostFiles(DosDisk& disk);

// The files alone, for what never plans.
std::unique_ptr<DosFileServices> OpenHostFileServices(DosDisk& disk);

}  // namespace kaplor::platform::read_ahead
