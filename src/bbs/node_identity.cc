/*
 * Derives the node identity from the environment, names the work file after it and clears away an
 * old one. ResolveNodeId does not judge the value it finds; RemoveStaleWorkFile checks it with
 * IsUsableNodeId before it touches the disk, while WorkFileName and WorkFileExists take it as
 * given.
 */
#include "bbs/node_identity.h"

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_name.h"
#include "platform/system/environment.h"

namespace kaplor::bbs {

std::string GetEnvValue(const std::vector<std::string>& entries, std::string_view name) {
  // The "=" makes the whole name match: "WCNODEID=" does not find "WCNODEID2=5".
  const std::optional<std::string_view> value = platform::FindEnvEntry(entries, platform::UpperAscii(name) + "=");
  return value ? platform::UpperAscii(*value) : std::string();
}

std::string ResolveNodeId(const std::vector<std::string>& environment) {
  std::string node_id = GetEnvValue(environment, "WCNODEID");
  if (node_id.empty()) node_id = "TMP";
  return node_id;
}

std::string WorkFileName(std::string_view node_id) { return "KAPLOR." + std::string(node_id); }

bool IsUsableNodeId(std::string_view node_id) {
  if (node_id.find_first_of(" ./\\") != std::string_view::npos) return false;
  return !platform::IsRefusedDosName(node_id, platform::Wildcards::kRefused);
}

bool WorkFileExists(platform::DosFileServices& files, std::string_view node_id) {
  const std::string name = WorkFileName(node_id);
  return files.FindFirstFile(name) == name;
}

void RemoveStaleWorkFile(platform::DosFileServices& files, std::string_view node_id, bool imports) {
  if (!IsUsableNodeId(node_id)) {
    throw platform::DosFailure(platform::DosError::kBadFileName, platform::DosOperation::kSearch);
  }
  if (!WorkFileExists(files, node_id)) return;
  // Asked only once a file has been found, and an importing run goes straight on to the deletion.
  if (!imports && files.WorkingDirectoryReadOnly()) return;
  files.DeleteFiles(WorkFileName(node_id));
}

}  // namespace kaplor::bbs
