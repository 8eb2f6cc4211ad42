// What the host layer remembers of the directories it has just read, so that
// opening the names a directory search reported needs no second look at the
// disk.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/drives.h"

namespace kaplor::platform {

// One complete search of one directory.
struct SearchedDirectory {
  std::string dos_directory;   // the directory as the search spelt it
  std::string host_directory;  // what it resolved to
  // Each name the search could report, to the host entry a resolution of
  // that name would find: the entry of exactly that spelling when there is
  // one, else the first entry of that name met in directory order.
  std::unordered_map<std::string, std::string> host_names;
};

// Replaces what the last complete search saw.
void RememberSearch(SearchedDirectory searched);

// Resolves a DOS path of the process-wide drives and working directory as
// ResolveDosPath does, answering from memory where it can: the host
// directory of a directory text resolved before, and the host spelling of a
// name the last complete search of that directory reported. What is
// remembered can be out of date: a caller that finds the host file gone
// tries again with ResolveDosPath.
HostPath ResolveRememberedDosPath(std::string_view dos_path);

// Forgets everything, as when the drive map changes.
void ForgetPaths();

// The memory itself, for the resolver.
const std::string* RememberedDirectory(std::string_view dos_directory);
void RememberDirectory(std::string_view dos_directory, std::string host_directory);
void ForgetDirectory(std::string_view dos_directory);
const std::string* RememberedHostName(std::string_view host_directory, std::string_view name);

}  // namespace kaplor::platform
