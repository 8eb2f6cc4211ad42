// The POSIX side of directory search: reading one host directory and
// keeping the entries a DOS search with attribute 0 would find.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>

#include "platform/dir_search.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/dos_path.h"
#include "platform/dos_wildcard.h"
#include "platform/drives.h"
#include "platform/host_calls_posix.h"
#include "platform/remembered_paths.h"

namespace kaplor::platform {
namespace {

constexpr std::size_t kEveryName = std::numeric_limits<std::size_t>::max();

// The host directory of the search; nothing when a directory on the way is
// missing, which DOS reports as no match.
std::optional<std::string> SearchDirectory(DosDisk& disk, std::string_view directory) {
  std::optional<HostPath> path = ResolveIfDirectoriesExist(disk, directory);
  if (!path) return std::nullopt;
  return std::move(path->path);
}

[[noreturn]] void FailFromErrno() { throw DosFailure(DosErrorFromErrno(errno), DosOperation::kSearch); }

// Whether the entry is a regular file once symbolic links are followed;
// the entry itself is never opened, so a FIFO cannot block the search. A
// link that leads nowhere is no file; a file whose type cannot be read is
// a failure of the search, not a file that is not there.
bool IsRegularFile(DIR* dir, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat status {};
  if (host::FStatAt(dirfd(dir), entry.d_name, &status, 0) == 0) return S_ISREG(status.st_mode);
  if (errno == ENOENT) return false;
  FailFromErrno();
}

// A host name DOS could not hold is skipped: opening it by that name would
// only end the run with "Bad file name".
bool IsCandidate(std::string_view name, std::string_view pattern) {
  return !name.empty() && name.front() != '.' && !IsRefusedDosName(name, Wildcards::kRefused) &&
         MatchesDosPattern(pattern, name);
}

struct Matches {
  std::vector<std::string> names;      // upper-cased, directory order, maybe twice
  std::vector<std::string> spellings;  // of every candidate, directory order
  bool complete = false;               // the whole directory was read
};

// Every spelling of a name is a candidate alike, so candidates are all the
// memory needs to know of.
Matches ReadMatches(const std::string& directory, std::string_view pattern, std::size_t limit) {
  Matches matches;
  const host::DirStream dir(host::OpenDir(directory.c_str()));
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return matches;
    FailFromErrno();
  }
  while (matches.names.size() < limit) {
    const dirent* entry = host::ReadDir(dir.get());
    if (entry == nullptr) {
      // Only the end of the directory ends the search: a failed read would
      // leave names out as if they were not there.
      if (errno != 0) FailFromErrno();
      matches.complete = true;
      break;
    }
    if (!IsCandidate(entry->d_name, pattern)) continue;
    matches.spellings.emplace_back(entry->d_name);
    if (IsRegularFile(dir.get(), *entry)) matches.names.push_back(UpperAscii(entry->d_name));
  }
  return matches;
}

// Keeps the first of equal names, in their order. Two spellings of one name
// in one directory are rare, so the caller asks only when they were met.
void KeepFirstOfEach(std::vector<std::string>& names) {
  std::vector<std::uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&names](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  std::vector<bool> repeated(names.size(), false);
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (names[order[i]] == names[order[i - 1]]) repeated[order[i]] = true;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (repeated[i]) continue;
    if (kept != i) names[kept] = std::move(names[i]);
    ++kept;
  }
  names.resize(kept);
}

std::vector<std::string> Search(DosDisk& disk, std::string_view dos_spec, std::size_t limit) {
  const DirectoryAndName spec = SplitAtLastSeparator(dos_spec);
  if (!spec.name.empty() && IsRefusedDosName(spec.name, Wildcards::kAllowed)) {
    throw DosFailure(DosError::kBadFileName, DosOperation::kSearch);
  }
  const std::optional<std::string> directory = SearchDirectory(disk, spec.directory);
  // A hidden name or a bare directory cannot be a match.
  if (!directory || spec.name.empty() || spec.name.front() == '.') return {};
  if (limit == kEveryName) disk.memory().ForgetSearch();
  Matches matches = ReadMatches(*directory, spec.name, limit);
  const std::size_t candidates = matches.spellings.size();
  std::vector<std::string> host_names = ChooseSpellings(std::move(matches.spellings));
  if (host_names.size() < candidates) KeepFirstOfEach(matches.names);
  if (matches.complete) disk.memory().RememberSearch({std::string(spec.directory), *directory, std::move(host_names)});
  return std::move(matches.names);
}

}  // namespace

std::vector<std::string> SearchFiles(DosDisk& disk, std::string_view dos_spec) {
  return Search(disk, dos_spec, kEveryName);
}

std::string FindFirstFile(DosDisk& disk, std::string_view dos_spec) {
  std::vector<std::string> names = Search(disk, dos_spec, 1);
  return names.empty() ? std::string() : std::move(names.front());
}

}  // namespace kaplor::platform
