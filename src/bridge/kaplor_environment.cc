// Only TRULY host-independent code: which entries reach kaplor.
#include "bridge/kaplor_environment.h"

#include <string_view>

namespace kaplor::bridge {
namespace {

bool IsDriveEntry(std::string_view entry) {
  constexpr std::string_view kDrive = "KAPLOR_DRIVE_";
  const std::size_t letter = kDrive.size();
  // The prefix has 13 characters, so the letter is at index 13 and '=' at 14; the size test, at
  // least 15, keeps both reads inside the entry. "KAPLOR_DRIVE_CD=x" fails at index 14.
  return entry.starts_with(kDrive) && entry.size() > letter + 1 && entry[letter] >= 'A' && entry[letter] <= 'Z' &&
         entry[letter + 1] == '=';
}

bool IsBridgeOwn(std::string_view entry) { return IsDriveEntry(entry) || entry.starts_with("NO_COLOR="); }

// The '=' belongs to each prefix, so a longer name such as "COMSPEC2=" does not pass.
bool IsTakenFromDos(std::string_view entry) { return entry.starts_with("WCNODEID=") || entry.starts_with("COMSPEC="); }

}  // namespace

std::vector<std::string> KaplorEnvironment(const std::vector<std::string>& bridge_environment, const Hello& hello) {
  std::vector<std::string> entries;
  for (const std::string& entry : bridge_environment) {
    if (IsBridgeOwn(entry)) entries.push_back(entry);
  }
  entries.push_back("KAPLOR_BRIDGE_FD=" + std::to_string(kChannelDescriptor));
  // to_string takes the flags byte as an int, so flags of 3 give the digit "3", not a raw byte.
  entries.push_back("KAPLOR_BRIDGE_CONSOLE=" + std::to_string(hello.flags));
  entries.push_back("KAPLOR_DOS_DIRECTORY=" + DosDirectory(hello));
  for (const std::string& entry : hello.environment) {
    if (IsTakenFromDos(entry)) entries.push_back(entry);
  }
  return entries;
}

bool MapsADrive(const std::vector<std::string>& bridge_environment) {
  // 15 for every letter: "KAPLOR_DRIVE_D=" is exactly that long and has no value,
  // "KAPLOR_DRIVE_D=/" has 16 and counts.
  constexpr std::size_t kValueAt = std::string_view("KAPLOR_DRIVE_C=").size();
  for (const std::string& entry : bridge_environment) {
    if (IsDriveEntry(entry) && entry.size() > kValueAt) return true;
  }
  return false;
}

}  // namespace kaplor::bridge
