// The POSIX side of deleting files by a DOS specification: every matching
// regular file goes, or none when one of them is read-only.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/disk/dir_search.h"
#include "platform/disk/dos_files.h"
#include "platform/disk/file_access_posix.h"
#include "platform/dos/dos_name.h"
#include "platform/dos/dos_path.h"
#include "platform/system/host_calls_posix.h"
#include "platform/system/host_fd.h"

namespace kaplor::platform {
namespace {

using posix::CheckWritablePlace;
using posix::Fail;
using posix::FailFromErrno;
using posix::IsReadOnly;
using posix::QuietHostPath;

// The names of the regular files of `directory` whose names, upper-cased,
// are among `names`: every spelling of them, since DOS sees them as one
// name. The entries are those of the search's own read of the directory.
std::vector<std::string> HostFilesNamed(const std::string& directory, int directory_fd,
                                        const std::vector<std::string>& names,
                                        const std::vector<std::string>& entries) {
  constexpr DosOperation kOperation = DosOperation::kDelete;
  const std::unordered_set<std::string> wanted(names.begin(), names.end());
  std::vector<std::string> found;
  for (const std::string& entry : entries) {
    if (entry.empty() || entry.front() == '.' || wanted.count(UpperAscii(entry)) == 0) continue;
    struct stat status {};
    if (host::FStatAt(directory_fd, entry.c_str(), &status, 0) != 0) {
      // Gone since the search, or a link that leads nowhere: nothing to delete.
      if (errno == ENOENT) continue;
      FailFromErrno(kOperation);
    }
    if (!S_ISREG(status.st_mode)) continue;
    if (IsReadOnly(status)) {
      DosFailure failure(DosError::kPathFileAccessError, kOperation);
      std::string host_path = directory;
      host_path += '/';
      host_path += entry;
      failure.NameHostPath(host_path);
      failure.NameMissing("read-only");
      throw failure;
    }
    found.push_back(entry);
  }
  return found;
}

void DeleteMatching(DosDisk& disk, std::string_view dos_spec) {
  constexpr DosOperation kOperation = DosOperation::kDelete;
  const SearchWithEntries searched = SearchFilesWithEntries(disk, dos_spec);
  if (searched.names.empty()) Fail(DosError::kFileNotFound, kOperation);
  const std::string& directory = searched.host_directory;
  const HostFd directory_fd(host::OpenAt(AT_FDCWD, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory_fd.valid()) FailFromErrno(kOperation);
  CheckWritablePlace(disk, directory_fd.get(), kOperation);
  // Every file is checked before any goes, so a read-only one among them
  // leaves the whole set in place.
  for (const std::string& name : HostFilesNamed(directory, directory_fd.get(), searched.names, searched.entries)) {
    if (host::UnlinkAt(directory_fd.get(), name.c_str(), 0) != 0 && errno != ENOENT) FailFromErrno(kOperation);
  }
}

}  // namespace

void DeleteFiles(DosDisk& disk, std::string_view dos_spec) {
  try {
    DeleteMatching(disk, dos_spec);
  } catch (DosFailure& failure) {
    failure.NameHostPath(QuietHostPath(disk, dos_spec));
    throw;
  }
}

}  // namespace kaplor::platform
