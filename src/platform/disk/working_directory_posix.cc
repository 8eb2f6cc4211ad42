// The POSIX side of the working directory: realpath and chdir.
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/disk/working_directory.h"
#include "platform/system/host_calls_posix.h"

namespace kaplor::platform {
namespace {

[[noreturn]] void Fail(DosError error) { throw DosFailure(error, DosOperation::kCurrentDirectory); }

DosError DirectoryError(int host_errno) {
  return host_errno == ENOENT || host_errno == ENOTDIR ? DosError::kPathNotFound : DosErrorFromErrno(host_errno);
}

}  // namespace

void EnterHostDirectory(const DriveMap& drives, const std::string& host_path) {
  const std::unique_ptr<char, void (*)(void*)> real(host::RealPath(host_path.c_str()), std::free);
  if (!real) Fail(DirectoryError(errno));
  // A link out of the drives must not make the run read or write there.
  if (!FindCurrentDirectoryText(drives, real.get())) Fail(DosError::kPathNotFound);
  if (host::ChDir(real.get()) != 0) Fail(DirectoryError(errno));
}

}  // namespace kaplor::platform
