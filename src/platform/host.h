// Where the run's screen, keys and import are: this host's own terminal and
// processes, or the DOS that called the program through the bridge.
#pragma once

#include <memory>

#include "platform/bridge_channel.h"
#include "platform/command_processor.h"
#include "platform/pc_console.h"

namespace kaplor::platform {

struct Host {
  std::unique_ptr<BridgeChannel> channel;  // only over the bridge; outlives the two below
  std::unique_ptr<PcConsole> console;
  std::unique_ptr<CommandProcessor> processor;
};

// Over the bridge when KAPLOR_BRIDGE_FD names the channel's descriptor (a
// value that names none gives a channel broken from the start), with DOS's
// standard streams as KAPLOR_BRIDGE_CONSOLE tells; this host's own otherwise.
Host OpenHost();

// Over the bridge: makes the host directory of KAPLOR_DOS_DIRECTORY, the
// caller's DOS directory ("C:\WC"), the working directory, before anything
// has read it. "Device unavailable" for an unmapped drive, "Path not found"
// for a directory that is missing or lies outside every drive. Does nothing
// on this host's own.
void EnterCallerDirectory(const Host& host);

}  // namespace kaplor::platform
