// What DOS paths mean for one run: the drive map, the host directory the run
// was started in, and what the host layer remembers of the directories it
// has just resolved and searched. The program's entry makes one and hands it
// to whatever resolves, searches, opens or deletes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/drives.h"
#include "platform/disk/remembered_paths.h"

namespace kaplor::platform {

class DosDisk {
 public:
  // The working directory is read from the host when it is first needed,
  // so a run that changes into its caller's directory first sees that one.
  explicit DosDisk(DriveMap drives) : drives_(std::move(drives)) {}
  // The working directory as given, never read from the host.
  DosDisk(DriveMap drives, std::string working_directory)
      : drives_(std::move(drives)), working_directory_(std::move(working_directory)) {}
  DosDisk(const DosDisk&) = delete;
  DosDisk& operator=(const DosDisk&) = delete;

  const DriveMap& drives() const { return drives_; }
  // The host's own spelling of the working directory, in full.
  const std::string& WorkingDirectory();
  PathMemory& memory() { return memory_; }

 private:
  DriveMap drives_;
  std::optional<std::string> working_directory_;
  PathMemory memory_;
};

// The drives that the entries' KAPLOR_DRIVE_X name, each root taken as the
// directory it names (symbolic links followed), so that it compares with
// the working directory, which the host always spells in full. Under the
// bridge call's rules a root that is no existing directory now is no drive.
DriveMap DrivesFromEnvironment(const std::vector<std::string>& environment, DriveRules rules = DriveRules::kShell);

// Resolves a DOS path against the disk's drives and working directory, as
// ResolveDosPath does. A path of names the program found itself
// (NameOrigin::kFound) is not refused for what DOS refuses in a
// specification: it reaches what DOSBox reaches by it.
HostPath Resolve(DosDisk& disk, std::string_view dos_path, Wildcards last_component = Wildcards::kRefused,
                 NameOrigin origin = NameOrigin::kSpecified);

// As Resolve, but nothing where a directory on the way is missing or no
// directory (which Resolve reports as "Path not found").
std::optional<HostPath> ResolveIfDirectoriesExist(DosDisk& disk, std::string_view dos_path,
                                                  Wildcards last_component = Wildcards::kRefused);

// Resolves a path the program made of names it found (NameOrigin::kFound)
// as Resolve does, answering from the disk's memory where it can:
// the host directory of a directory text resolved before, and the host
// spelling of a name the last complete search of that directory reported.
// What is remembered can be out of date: a caller that finds the host file
// gone tries again with Resolve.
HostPath ResolveRemembered(DosDisk& disk, std::string_view dos_path);

}  // namespace kaplor::platform
