// The POSIX side of directory search: reading one host directory and
// keeping the entries a DOS search with attribute 0 would find.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/disk/dir_search.h"
#include "platform/disk/drives.h"
#include "platform/disk/remembered_paths.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_name.h"
#include "platform/dos/dos_name_table.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_wildcard.h"
#include "platform/system/host_calls_posix.h"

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

[[noreturn]] void FailFromErrno() { throw DosFailure(DosErrorFromErrno(errno), DosOperation::kSearch, errno); }

// Whether the entry is a regular file once symbolic links are followed;
// the entry itself is never opened, so a FIFO cannot block the search. A
// link that leads nowhere is no file; a file whose type cannot be read is
// a failure of the search, not a file that is not there.
bool IsRegularFile(DIR* dir, std::string_view name, unsigned char type) {
  if (type == DT_REG) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat status {};
  if (host::FStatAt(dirfd(dir), std::string(name).c_str(), &status, 0) == 0) return S_ISREG(status.st_mode);
  if (errno == ENOENT) return false;
  FailFromErrno();
}

// A hidden host name is never found.
bool IsFindable(std::string_view host_name) { return !host_name.empty() && host_name.front() != '.'; }

// Nor is an entry that DOS cannot reach and open by the name it shows (a
// name DOSBox lists but does not open, such as UTF-8 `café.gif`); a name
// DOSBox opens is found whatever DOS refuses in a specification
// (`TREE+A.GIF`, or `bracket[1].gif` as BRACKE~1.GIF).
bool IsCandidate(const DosNameTable& table, std::size_t entry, std::string_view pattern) {
  return IsFindable(table.HostName(entry)) && table.Reachable(entry) &&
         MatchesDosPattern(pattern, table.DosName(entry));
}

// The entries an exact name finds, in directory order: the one DOS reaches
// by it; else, as a path finds it, the host names equal to it but for
// letter case (a file the program made under a name DOS would shorten,
// such as the work file of a long node name, is found by that name).
std::vector<std::size_t> ExactCandidates(const DosNameTable& table, std::string_view name) {
  const std::string wanted = UpperAscii(name);
  if (const std::optional<std::size_t> shown = table.Find(wanted)) {
    if (IsFindable(table.HostName(*shown))) return {*shown};
    return {};
  }
  std::vector<std::size_t> entries;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (IsFindable(table.HostName(i)) && EqualIgnoringAsciiCase(table.HostName(i), wanted)) entries.push_back(i);
  }
  return entries;
}

// The host entry of the spellings that a path resolves a name to: exactly
// that spelling, else the first met.
std::size_t ResolvedSpelling(const DosNameTable& table, const std::vector<std::size_t>& entries,
                             std::string_view name) {
  for (const std::size_t entry : entries) {
    if (table.HostName(entry) == name) return entry;
  }
  return entries.front();
}

struct Matches {
  std::vector<std::string> names;  // DOS names, directory order
  // The DOS and host names of every candidate, directory order.
  RememberedNames candidates;
  bool complete = false;  // the whole directory was read
  // Every host name the read gave, when asked for.
  std::vector<std::string> entries;
};

// A directory's entries as read, "." and ".." left out.
struct HostEntries {
  HostNameList names;
  std::vector<unsigned char> types;  // each entry's d_type, in the same order
};

HostEntries ReadEntries(DIR* dir) {
  HostEntries read;
  while (const dirent* entry = host::ReadDir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    read.names.Add(name);
    read.types.push_back(entry->d_type);
  }
  // Only the end of the directory ends the search: a failed read would
  // leave names out as if they were not there.
  if (errno != 0) FailFromErrno();
  return read;
}

std::vector<std::string> CopyNames(const HostNameList& names) {
  std::vector<std::string> copy;
  copy.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) copy.emplace_back(names[i]);
  return copy;
}

// A name without wildcards. Every spelling is one name to DOS: it is
// reported once, and the memory gives the entry a path would find.
void MatchExactly(const DosNameTable& table, DIR* dir, const std::vector<unsigned char>& types,
                  std::string_view pattern, Matches& matches) {
  const std::vector<std::size_t> entries = ExactCandidates(table, pattern);
  if (entries.empty()) return;
  const std::string name = UpperAscii(pattern);
  matches.candidates.Add(name, table.HostName(ResolvedSpelling(table, entries, pattern)));
  for (const std::size_t entry : entries) {
    if (!IsRegularFile(dir, table.HostName(entry), types[entry])) continue;
    matches.names.push_back(name);
    break;
  }
}

// Every candidate of the pattern, remembered; gives the files among them,
// as their places in `candidates`, in directory order.
std::vector<std::uint32_t> EveryFile(const DosNameTable& table, DIR* dir, const std::vector<unsigned char>& types,
                                     std::string_view pattern, RememberedNames& candidates) {
  // Room for every entry at once: grown step by step, the old and the new
  // copy of a directory's names were held together.
  std::size_t text_bytes = 0;
  for (std::size_t i = 0; i < table.size(); ++i) text_bytes += table.DosName(i).size() + table.HostName(i).size();
  candidates.Reserve(table.size(), text_bytes);
  // Remembered in the order of their names, in which the memory keeps
  // them (a listing opens them so), so that nothing is sorted twice.
  constexpr auto kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> candidate_of(table.size(), kNone);
  table.VisitInNameOrder([&](std::size_t entry) {
    if (!IsCandidate(table, entry, pattern)) return;
    candidate_of[entry] = static_cast<std::uint32_t>(candidates.size());
    candidates.Add(table.DosName(entry), table.HostName(entry));
  });
  // Their types are looked at in directory order all the same; the
  // files' candidates are gathered in the same vector, which holds no
  // more than the entries already passed.
  std::size_t file_count = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (candidate_of[i] == kNone || !IsRegularFile(dir, table.HostName(i), types[i])) continue;
    candidate_of[file_count++] = candidate_of[i];
  }
  candidate_of.resize(file_count);
  return candidate_of;
}

// The candidates of the pattern up to the `limit`-th file, remembered;
// gives the files among them as EveryFile does.
std::vector<std::uint32_t> FirstFiles(const DosNameTable& table, DIR* dir, const std::vector<unsigned char>& types,
                                      std::string_view pattern, std::size_t limit, RememberedNames& candidates) {
  std::vector<std::uint32_t> files;
  for (std::size_t i = 0; i < table.size() && files.size() < limit; ++i) {
    if (!IsCandidate(table, i, pattern)) continue;
    candidates.Add(table.DosName(i), table.HostName(i));
    if (IsRegularFile(dir, table.HostName(i), types[i]))
      files.push_back(static_cast<std::uint32_t>(candidates.size() - 1));
  }
  return files;
}

// Every entry is read before any is reported: the names DOS shows depend
// on the entries before them, and which of two entries showing one name it
// reaches on those after.
Matches ReadMatches(const std::string& directory, std::string_view pattern, std::size_t limit, bool keep_entries) {
  Matches matches;
  const host::DirStream dir(host::OpenDir(directory.c_str()));
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return matches;
    FailFromErrno();
  }
  HostEntries read = ReadEntries(dir.get());
  if (keep_entries) matches.entries = CopyNames(read.names);
  // Let go before the names reported are copied out (below).
  std::optional<const DosNameTable> held(std::in_place, std::move(read.names));
  const DosNameTable& table = *held;
  if (!HasWildcard(pattern)) {
    MatchExactly(table, dir.get(), read.types, pattern, matches);
    matches.complete = true;
    return matches;
  }
  const std::vector<std::uint32_t> files =
      limit == kEveryName ? EveryFile(table, dir.get(), read.types, pattern, matches.candidates)
                          : FirstFiles(table, dir.get(), read.types, pattern, limit, matches.candidates);
  // Copied out once the table has gone, so that a large directory's names
  // are not held three ways.
  held.reset();
  matches.names.reserve(files.size());
  for (const std::uint32_t at : files) matches.names.emplace_back(matches.candidates.DosName(at));
  matches.complete = files.size() < limit;
  return matches;
}

SearchWithEntries Search(DosDisk& disk, std::string_view dos_spec, std::size_t limit, bool keep_entries) {
  const DirectoryAndName spec = SplitAtLastSeparator(dos_spec);
  if (!spec.name.empty() && IsRefusedDosName(spec.name, Wildcards::kAllowed)) {
    throw DosFailure(DosError::kBadFileName, DosOperation::kSearch);
  }
  const std::optional<std::string> directory = SearchDirectory(disk, spec.directory);
  // A hidden name or a bare directory cannot be a match.
  if (!directory || spec.name.empty() || spec.name.front() == '.') return {};
  if (limit == kEveryName) disk.memory().ForgetSearch();
  Matches matches = [&] {
    try {
      return ReadMatches(*directory, spec.name, limit, keep_entries);
    } catch (DosFailure& failure) {
      failure.NameHostPath(*directory);
      throw;
    }
  }();
  if (matches.complete) {
    disk.memory().RememberSearch({std::string(spec.directory), *directory, std::move(matches.candidates)});
  }
  return {std::move(matches.names), *directory, std::move(matches.entries)};
}

}  // namespace

std::vector<std::string> SearchFiles(DosDisk& disk, std::string_view dos_spec) {
  return Search(disk, dos_spec, kEveryName, false).names;
}

std::string FindFirstFile(DosDisk& disk, std::string_view dos_spec) {
  std::vector<std::string> names = Search(disk, dos_spec, 1, false).names;
  return names.empty() ? std::string() : std::move(names.front());
}

SearchWithEntries SearchFilesWithEntries(DosDisk& disk, std::string_view dos_spec) {
  return Search(disk, dos_spec, kEveryName, true);
}

}  // namespace kaplor::platform
