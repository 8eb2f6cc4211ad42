// The environment of the kaplor run that serves a call.
#pragma once

#include <string>
#include <vector>

#include "bridge/hello.h"

namespace kaplor::bridge {

// The descriptor of the channel in the kaplor run.
constexpr int kChannelDescriptor = 3;

// Only these entries: the bridge's own KAPLOR_DRIVE_A to KAPLOR_DRIVE_Z and
// NO_COLOR, in the bridge's order; KAPLOR_BRIDGE_FD, KAPLOR_BRIDGE_CONSOLE
// (the hello's flags) and KAPLOR_DOS_DIRECTORY; then DOS's entries that
// begin with "WCNODEID=" or "COMSPEC=", in DOS's order. No other DOS entry
// ever passes, so a call can never change the drive map.
std::vector<std::string> KaplorEnvironment(const std::vector<std::string>& bridge_environment, const Hello& hello);

// Whether the bridge's environment maps a drive: a KAPLOR_DRIVE_A to
// KAPLOR_DRIVE_Z with a value (an empty one maps nothing). Without one,
// kaplor would take drive C: as the host's root, and every DOS caller could
// reach the whole host.
bool MapsADrive(const std::vector<std::string>& bridge_environment);

}  // namespace kaplor::bridge
