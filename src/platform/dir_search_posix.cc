// The POSIX side of directory search: reading one host directory and
// keeping the entries a DOS search with attribute 0 would find.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/dir_search.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/dos_wildcard.h"
#include "platform/drives.h"
#include "platform/remembered_paths.h"

namespace kaplor::platform {
namespace {

struct SplitSpec {
  std::string_view directory;  // the drive and directory text, as written
  std::string_view pattern;    // the last component
};

SplitSpec Split(std::string_view spec) {
  const std::size_t separator = spec.find_last_of("\\/");
  if (separator != std::string_view::npos) return {spec.substr(0, separator + 1), spec.substr(separator + 1)};
  if (spec.size() >= 2 && spec[1] == ':') return {spec.substr(0, 2), spec.substr(2)};
  return {{}, spec};
}

// The host directory of the search; nothing when a directory on the way is
// missing, which DOS reports as no match.
std::optional<std::string> SearchDirectory(std::string_view directory) {
  try {
    return ResolveDosPath(ActiveDrives(), HostWorkingDirectory(), directory).path;
  } catch (const DosFailure& failure) {
    if (failure.error() == DosError::kPathNotFound && failure.operation() == DosOperation::kResolvePath) {
      return std::nullopt;
    }
    throw;
  }
}

// Whether the entry is a regular file once symbolic links are followed;
// the entry itself is never opened, so a FIFO cannot block the search.
bool IsRegularFile(DIR* dir, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat status {};
  return fstatat(dirfd(dir), entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
}

// A host name DOS could not hold is skipped: opening it by that name would
// only end the run with "Bad file name".
bool IsCandidate(std::string_view name, std::string_view pattern) {
  return !name.empty() && name.front() != '.' && !IsRefusedDosName(name, Wildcards::kRefused) &&
         MatchesDosPattern(pattern, name);
}

// Notes the host spelling a resolution of the entry's DOS name would find:
// the exact spelling wins, else the first met. Every spelling of a name is a
// candidate alike, so candidates are all that need noting.
void NoteSpelling(std::unordered_map<std::string, std::string>& host_names, const std::string& upper,
                  std::string_view name) {
  const auto [at, inserted] = host_names.try_emplace(upper, name);
  if (!inserted && name == upper) at->second = upper;
}

struct Matches {
  std::vector<std::string> names;
  std::unordered_map<std::string, std::string> host_names;
  bool complete = false;  // the whole directory was read
};

Matches ReadMatches(const std::string& directory, std::string_view pattern, std::size_t limit) {
  Matches matches;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return matches;
    throw DosFailure(DosErrorFromErrno(errno), DosOperation::kSearch);
  }
  std::unordered_set<std::string> reported;
  while (matches.names.size() < limit) {
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      matches.complete = true;
      break;
    }
    if (!IsCandidate(entry->d_name, pattern)) continue;
    std::string upper = UpperAscii(entry->d_name);
    NoteSpelling(matches.host_names, upper, entry->d_name);
    if (!IsRegularFile(dir.get(), *entry)) continue;
    if (reported.insert(upper).second) matches.names.push_back(std::move(upper));
  }
  return matches;
}

std::vector<std::string> Search(std::string_view dos_spec, std::size_t limit) {
  const SplitSpec spec = Split(dos_spec);
  if (!spec.pattern.empty() && IsRefusedDosName(spec.pattern, Wildcards::kAllowed)) {
    throw DosFailure(DosError::kBadFileName, DosOperation::kSearch);
  }
  const std::optional<std::string> directory = SearchDirectory(spec.directory);
  // A hidden name or a bare directory cannot be a match.
  if (!directory || spec.pattern.empty() || spec.pattern.front() == '.') return {};
  Matches matches = ReadMatches(*directory, spec.pattern, limit);
  if (matches.complete) {
    RememberSearch({std::string(spec.directory), *directory, std::move(matches.host_names)});
  }
  return std::move(matches.names);
}

}  // namespace

std::vector<std::string> SearchFiles(std::string_view dos_spec) { return Search(dos_spec, std::numeric_limits<std::size_t>::max()); }

std::string FindFirstFile(std::string_view dos_spec) {
  std::vector<std::string> names = Search(dos_spec, 1);
  return names.empty() ? std::string() : std::move(names.front());
}

}  // namespace kaplor::platform
