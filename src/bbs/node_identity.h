// Which board node the run works for, and the name of its work file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/dos_file_services.h"

namespace kaplor::bbs {

// The value of the first environment entry that begins with the name,
// upper-cased, and "="; the value upper-cased (a to z only). The empty text
// when no entry matches. Entries are visited in their stored order and
// compared byte for byte: only the name asked for is upper-cased.
std::string GetEnvValue(const std::vector<std::string>& entries, std::string_view name);

// WCNODEID upper-cased, or "TMP" when it is missing or empty.
std::string ResolveNodeId(const std::vector<std::string>& environment);

// "KAPLOR." followed by the node identity: the listing in the current
// directory that is handed to WCFILE.
std::string WorkFileName(std::string_view node_id);

// Whether the node identity can stand as the extension of a file name and in
// a command line: no blank, no separator, no colon, no dot, no wildcard and
// nothing else that DOS refuses in names.
bool IsUsableNodeId(std::string_view node_id);

// Whether the directory search finds the work file under exactly its name.
bool WorkFileExists(platform::DosFileServices& files, std::string_view node_id);

// Deletes a work file left by an earlier run. A node identity that cannot
// name a file ends the run with "Bad file name" before anything is searched
// for or deleted. Where the run's listing goes to a file of the operator's
// (`imports` false), a work file on a read-only file system (a disc
// mastered from a board's folder) is none that a run here left behind, and
// is passed over; a run that imports keeps the failure, since it would hand
// that file to WCFILE.
void RemoveStaleWorkFile(platform::DosFileServices& files, std::string_view node_id, bool imports);

}  // namespace kaplor::bbs
