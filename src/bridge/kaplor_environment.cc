// Only TRULY host-independent code: which entries reach kaplor.
#include "bridge/kaplor_environment.h"

namespace kaplor::bridge {
namespace {

// A malformed drive entry such as "KAPLOR_DRIVE_c=/x" fails AsDriveEntry and is dropped here.
bool IsBridgeOwn(std::string_view entry) { return AsDriveEntry(entry) || entry.starts_with("NO_COLOR="); }

// The "=" is part of the match, so "COMSPECX=1" does not pass; case counts too.
bool IsTakenFromDos(std::string_view entry) { return entry.starts_with("WCNODEID=") || entry.starts_with("COMSPEC="); }

}  // namespace

std::optional<DriveEntry> AsDriveEntry(std::string_view entry) {
  constexpr std::string_view kDrive = "KAPLOR_DRIVE_";
  const std::size_t letter = kDrive.size();
  // The size test must come before the indexing, which would otherwise read past a bare prefix.
  if (!entry.starts_with(kDrive) || entry.size() < letter + 2 || entry[letter] < 'A' || entry[letter] > 'Z' ||
      entry[letter + 1] != '=')
    return std::nullopt;
  // The root is a view into the caller's characters and must not outlive them. In
  // "KAPLOR_DRIVE_C=/c" the letter is at 13 and the root starts at 15.
  return DriveEntry{entry[letter], entry.substr(letter + 2)};
}

std::optional<std::string> DriveRoot(const std::vector<std::string>& entries, char letter) {
  std::optional<std::string> root;
  for (const std::string& entry : entries) {
    const std::optional<DriveEntry> drive = AsDriveEntry(entry);
    if (drive && drive->letter == letter) root = std::string(drive->root);
  }
  // Tested only after the loop, so "KAPLOR_DRIVE_C=/a" followed by "KAPLOR_DRIVE_C=" gives
  // nothing, not "/a".
  if (root && root->empty()) return std::nullopt;
  return root;
}

std::vector<std::string> KaplorEnvironment(const std::vector<std::string>& bridge_environment, const Call& call) {
  std::vector<std::string> entries;
  for (const std::string& entry : bridge_environment) {
    if (IsBridgeOwn(entry)) entries.push_back(entry);
  }
  entries.push_back("KAPLOR_BRIDGE_FD=" + std::to_string(kChannelDescriptor));
  entries.push_back("KAPLOR_BRIDGE_CONSOLE=" + std::to_string(call.flags));
  entries.push_back("KAPLOR_DOS_DIRECTORY=" + DosDirectory(call));
  for (const std::string& entry : call.environment) {
    if (IsTakenFromDos(entry)) entries.push_back(entry);
  }
  return entries;
}

}  // namespace kaplor::bridge
