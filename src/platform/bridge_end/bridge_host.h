// The console and the command processor of the DOS that called the program
// through the bridge: what the run prints is shown there, keys are asked
// for there, and the import runs there.
#pragma once

#include <memory>

#include "platform/bridge_end/bridge_channel.h"
#include "platform/command_processor/command_processor.h"
#include "platform/console/pc_console.h"

namespace kaplor::platform {

// The hello's flags: which of DOS's standard streams are the console device.
constexpr int kInputIsConsole = 1;
constexpr int kOutputIsConsole = 2;

// Prints through the channel: in colour, with screen clears and cursor moves,
// when DOS's standard output is the console; as plain text with CR LF line
// ends otherwise. The channel must outlive it.
std::unique_ptr<PcConsole> OpenBridgeConsole(BridgeChannel& channel, int console_flags, Colours colours);

// Runs the import in the calling DOS and maps its DOS error: 8 (not enough
// memory) is "Out of memory", any other "Illegal function call".
std::unique_ptr<CommandProcessor> OpenBridgeCommandProcessor(BridgeChannel& channel);

}  // namespace kaplor::platform
