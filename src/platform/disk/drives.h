// DOS drives mapped to host directories, and the resolution of DOS paths.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_name.h"

namespace kaplor::platform {

// Whose drives: a run started from a shell has C: at the host root unless
// KAPLOR_DRIVE_C maps it elsewhere; a run called from the board's DOS
// through the bridge has only the drives its bridge maps, each to an
// existing directory, so that a DOS caller never reaches a host file
// outside them.
enum class DriveRules { kShell, kBridgeCall };

// Drive X: is the host directory named by KAPLOR_DRIVE_X; C: is the host
// root "/" unless mapped elsewhere (under the shell's rules only). Parsed
// once from the environment entries.
class DriveMap {
 public:
  static DriveMap FromEnvironment(const std::vector<std::string>& entries, DriveRules rules = DriveRules::kShell);
  void Map(char drive, std::string_view host_root);
  void Unmap(char drive);
  // The host root of an upper-case drive letter; nothing for an unmapped one.
  std::optional<std::string> HostRoot(char drive) const;

 private:
  std::array<std::optional<std::string>, 26> roots_;
};

// The current drive and directory in DOS terms, "C:\WC" or "C:\" at a root:
// the drive whose host root is the longest leading run of whole components of
// the host working directory. Throws "Path not found" when no drive holds it.
std::string CurrentDirectoryText(const DriveMap& drives, std::string_view host_cwd);

// A DOS path resolved to a host path.
struct HostPath {
  std::string path;     // the host path; a missing last component is spelt
                        // as its DOS name, upper-cased, ready to be created
  bool exists = false;  // whether the last component was found
};

// Resolves a DOS path: every component is looked up in its host directory
// with a to z and A to Z taken as equal (an entry of exactly that spelling
// wins); ".." at a drive's root stays at the root, so the result never leaves
// the drive's host directory. A path without drive and leading separator is
// looked up below the host working directory itself. Throws "Device
// unavailable" for an unmapped drive, "Bad file name" for a name DOS refuses
// (wildcards are allowed in the last component when the caller allows them),
// "Path not found" when a directory on the way is missing.
HostPath ResolveDosPath(const DriveMap& drives, std::string_view host_cwd, std::string_view dos_path,
                        Wildcards last_component = Wildcards::kRefused);

// As ResolveDosPath, but nothing where that would be "Path not found" for a
// directory on the way that is missing or no directory.
std::optional<HostPath> TryResolveDosPath(const DriveMap& drives, std::string_view host_cwd, std::string_view dos_path,
                                          Wildcards last_component = Wildcards::kRefused);

// The DOS name of the host working directory, when a drive holds it.
std::optional<std::string> FindCurrentDirectoryText(const DriveMap& drives, std::string_view host_cwd);

// The host working directory, in full.
std::string ReadHostWorkingDirectory();

}  // namespace kaplor::platform
