// Opening host files for the POSIX files of the host layer: a name's type
// read before anything is opened, writes kept on the drives, held
// directories to open names through.
#include "platform/disk/file_access_posix.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/system/host_calls_posix.h"

namespace kaplor::platform::posix {

void Fail(DosError error, DosOperation operation) { throw DosFailure(error, operation); }
void FailFromErrno(DosOperation operation) { FailWithErrno(errno, operation); }
void FailWithErrno(int host_errno, DosOperation operation) {
  throw DosFailure(DosErrorFromErrno(host_errno), operation, host_errno);
}

std::string QuietHostPath(DosDisk& disk, std::string_view dos_path, NameOrigin origin) noexcept {
  try {
    return Resolve(disk, dos_path, Wildcards::kRefused, origin).path;
  } catch (...) {
    return {};
  }
}

namespace {

bool IsWithin(std::string_view path, std::string_view root) {
  if (root == "/") return true;
  return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

// Reading the link tells where that file lies, too.
std::string DescriptorLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool IsReadOnly(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

struct stat StatusOf(int fd, DosOperation operation) {
  struct stat status {};
  if (host::FStat(fd, &status) != 0) FailFromErrno(operation);
  return status;
}

Looked LookAt(int directory, const char* name, DosOperation operation) {
  HostFd fd(host::OpenAt(directory, name, O_PATH | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return {};
    FailFromErrno(operation);
  }
  const struct stat status = StatusOf(fd.get(), operation);
  return {std::move(fd), status};
}

namespace {

// EFTYPE, "not a regular file", where the host's errors are the common
// ones; elsewhere the number is another's and the long way is taken.
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__riscv)
constexpr int kNotRegularFile = 134;
constexpr bool kRegularOpensKnown = true;
#else
constexpr int kNotRegularFile = -1;
constexpr bool kRegularOpensKnown = false;
#endif

// Once the host has said it does not know the call or its flag, or
// refused the call before it had ever opened a file by it (a sandbox).
std::atomic<bool> g_no_regular_opens{!kRegularOpensKnown};
std::atomic<bool> g_regular_opened{false};

}  // namespace

OpenedRegular OpenIfRegular(int directory, const char* name) {
  using Outcome = OpenedRegular::Outcome;
  if (g_no_regular_opens.load(std::memory_order_relaxed)) return {};
  HostFd fd(host::OpenRegularAt(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.valid()) {
    g_regular_opened.store(true, std::memory_order_relaxed);
    return {Outcome::kOpened, std::move(fd), 0};
  }
  const int error = errno;
  if (error == kNotRegularFile) return {Outcome::kNotRegular, {}, 0};
  if (error == EINVAL || error == ENOSYS || error == E2BIG ||
      (error == EPERM && !g_regular_opened.load(std::memory_order_relaxed))) {
    g_no_regular_opens.store(true, std::memory_order_relaxed);
    return {};
  }
  // The open reads, a look does not: a file that may not be read is no
  // failure of the look, and a sandbox may refuse the call itself.
  if (error == EACCES || error == EPERM) return {};
  return {Outcome::kFailed, {}, error};
}

RegularForReading OpenForReadingIfRegular(int directory, const char* name, int links) {
  RegularForReading opened;
  OpenedRegular quick = OpenIfRegular(directory, name);
  switch (quick.outcome) {
    case OpenedRegular::Outcome::kOpened:
      if (host::FStat(quick.fd.get(), &opened.status) != 0) {
        opened.error = errno;
      } else {
        opened.fd = std::move(quick.fd);
      }
      return opened;
    case OpenedRegular::Outcome::kNotRegular: return opened;
    case OpenedRegular::Outcome::kFailed: opened.error = quick.error; return opened;
    case OpenedRegular::Outcome::kTakeTheLongWay: break;
  }
  const HostFd look(host::OpenAt(directory, name, O_PATH | O_CLOEXEC));
  if (!look.valid()) {
    opened.error = errno;
    return opened;
  }
  return ReopenIfRegular(look, links);
}

RegularForReading ReopenIfRegular(const HostFd& look, int links) {
  RegularForReading opened;
  if (host::FStat(look.get(), &opened.status) != 0) {
    opened.error = errno;
    return opened;
  }
  if (!S_ISREG(opened.status.st_mode)) return opened;
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  opened.fd = HostFd(links >= 0 ? host::OpenAt(links, std::to_string(look.get()).c_str(), kFlags)
                                : host::OpenAt(AT_FDCWD, DescriptorLink(look.get()).c_str(), kFlags));
  if (!opened.fd.valid()) opened.error = errno;
  return opened;
}

HostFd Reopen(Looked looked, int flags, DosOperation operation) {
  HostFd fd(host::OpenAt(AT_FDCWD, DescriptorLink(looked.fd.get()).c_str(), flags | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) FailFromErrno(operation);
  return fd;
}

HostFd HoldDescriptorLinks() {
  return HostFd(host::OpenAt(AT_FDCWD, "/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

void CheckWritablePlace(DosDisk& disk, int fd, DosOperation operation) {
  std::array<char, 4096> target{};
  const ssize_t n = host::ReadLink(DescriptorLink(fd).c_str(), target.data(), target.size());
  if (n < 0) FailFromErrno(operation);
  if (static_cast<std::size_t>(n) >= target.size()) Fail(DosError::kBadFileName, operation);
  const std::string_view place(target.data(), static_cast<std::size_t>(n));
  if (IsWithin(place, disk.WorkingDirectory())) return;
  const DriveMap& drives = disk.drives();
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::optional<std::string> root = drives.HostRoot(drive);
    if (root && IsWithin(place, *root)) return;
  }
  Fail(DosError::kPathFileAccessError, operation);
}

ReadOutcome ReadStretch(int fd, std::int64_t offset, std::span<std::uint8_t> into, bool& waited) {
  ReadOutcome outcome;
  while (outcome.got < into.size()) {
    std::uint8_t* const part = into.data() + outcome.got;
    const std::size_t size = into.size() - outcome.got;
    const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(outcome.got);
    ssize_t n = -1;
    if (!waited) {
      n = host::PReadNoWait(fd, part, size, at);
      if (n < 0 && (errno == EAGAIN || errno == EOPNOTSUPP || errno == ENOSYS)) waited = true;
    }
    if (waited && n < 0) n = host::PRead(fd, part, size, at);
    if (n < 0) {
      outcome.error = errno;
      break;
    }
    if (n == 0) break;
    outcome.got += static_cast<std::size_t>(n);
  }
  return outcome;
}

OpenAt WholePath(const std::string& path) { return {AT_FDCWD, path.c_str()}; }

void Release(HeldDirectory& held) { held = {}; }

OpenAt Locate(bool holding, HeldDirectory& held, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (!holding || slash == std::string::npos || slash == 0 || slash + 1 == path.size()) return WholePath(path);
  const std::string_view directory(path.data(), slash);
  if (!held.fd.valid() || held.host_path != directory) {
    Release(held);
    // O_PATH: the descriptor only leads to the directory; it reads nothing.
    std::string host_path(directory);
    HostFd fd(host::OpenAt(AT_FDCWD, host_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return WholePath(path);
    held = {std::move(host_path), std::move(fd)};
  }
  return {held.fd.get(), path.c_str() + slash + 1};
}

}  // namespace kaplor::platform::posix
