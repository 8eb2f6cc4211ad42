// The environment of the kaplor run that serves a call, and the drives of
// the bridge's own environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/hello.h"

namespace kaplor::bridge {

// The descriptor of the channel in the kaplor run.
constexpr int kChannelDescriptor = 3;

// Only these entries: the bridge's own KAPLOR_DRIVE_A to KAPLOR_DRIVE_Z and
// NO_COLOR, in the bridge's order; KAPLOR_BRIDGE_FD, KAPLOR_BRIDGE_CONSOLE
// (the call's flags) and KAPLOR_DOS_DIRECTORY; then DOS's entries that
// begin with "WCNODEID=" or "COMSPEC=", in DOS's order. No other DOS entry
// ever passes, so a call can never change the drive map.
std::vector<std::string> KaplorEnvironment(const std::vector<std::string>& bridge_environment, const Call& call);

// A KAPLOR_DRIVE_A to KAPLOR_DRIVE_Z entry taken apart: its letter and its
// value, the drive's host root ("" when it is empty).
struct DriveEntry {
  char letter = 'C';
  std::string_view root;
};

// The drive of an entry; nothing for any entry that is no drive's.
std::optional<DriveEntry> AsDriveEntry(std::string_view entry);

// The host root that the entries give the drive letter, as kaplor takes it:
// the last entry of that letter; nothing when none names it or it is empty.
std::optional<std::string> DriveRoot(const std::vector<std::string>& entries, char letter);

}  // namespace kaplor::bridge
