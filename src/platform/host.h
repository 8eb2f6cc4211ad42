// The host the run works on: its environment as it was at the start, its
// disk (drives, working directory, the memory of names), the DOS file
// services over it and the reader of their read plans, its console and its command processor: this host's own
// terminal and processes, or the DOS that called the program through the
// bridge. The entry makes one and hands it down; nothing of it lives
// anywhere else.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/bridge_end/bridge_channel.h"
#include "platform/command_processor/command_processor.h"
#include "platform/console/pc_console.h"
#include "platform/disk/dos_disk.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/planned_reads.h"

namespace kaplor::platform {

struct Host {
  // Over the bridge when KAPLOR_BRIDGE_FD names the channel's descriptor (a
  // value that names none gives a channel broken from the start), with DOS's
  // standard streams as KAPLOR_BRIDGE_CONSOLE tells; this host's own
  // otherwise.
  explicit Host(std::vector<std::string> environment_entries);
  // A host of services made elsewhere (a disk in memory, a scripted
  // console). Its disk maps no drive and serves nothing: the layers above
  // reach files only through `files`, and their plans open each name in its
  // turn there (`InTurnReads`).
  Host(std::vector<std::string> environment_entries, std::unique_ptr<DosFileServices> file_services,
       std::unique_ptr<PcConsole> pc_console, std::unique_ptr<CommandProcessor> command_processor);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const std::vector<std::string> environment;
  DosDisk disk;
  std::unique_ptr<BridgeChannel> channel;  // only over the bridge; outlives the two below
  std::unique_ptr<PcConsole> console;
  std::unique_ptr<CommandProcessor> processor;
  // Every file the layers above reach; the first to go but for `plan`,
  // closing its slots.
  std::unique_ptr<DosFileServices> files;
  // Where the layers above hand down a read plan, over `files`: this host's
  // reads ahead, or each name in its turn. It goes first.
  std::unique_ptr<PlannedReads> plan;
};

// Colours unless the entries hold NO_COLOR with a value that is not empty.
Colours ColoursWanted(const std::vector<std::string>& environment);

// Over the bridge: makes the host directory of KAPLOR_DOS_DIRECTORY, the
// caller's DOS directory ("C:\WC"), the working directory, before the disk
// has read it. "Device unavailable" for an unmapped drive, "Path not found"
// for a directory that is missing or lies outside every drive. Does nothing
// on this host's own.
void EnterCallerDirectory(Host& host);

}  // namespace kaplor::platform
