// The POSIX side of file slots: host descriptors behind DOS slot numbers,
// with DOS's read-only attribute and text end kept on top of them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/dir_search.h"
#include "platform/dos_error.h"
#include "platform/dos_files.h"
#include "platform/dos_name.h"
#include "platform/drives.h"

namespace kaplor::platform {
namespace {

// DOS file numbers are signed 16-bit; a larger one is no slot.
constexpr int kHighestSlot = 32767;
// A DOS text file ends at the first Ctrl-Z among its last 128 bytes.
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::int64_t kTextEndWindow = 128;
constexpr mode_t kCreateMode = 0666;

[[noreturn]] void Fail(DosError error, DosOperation operation) { throw DosFailure(error, operation); }
[[noreturn]] void FailFromErrno(DosOperation operation) { Fail(DosErrorFromErrno(errno), operation); }

HostPath Resolve(std::string_view dos_path) {
  return ResolveDosPath(ActiveDrives(), HostWorkingDirectory(), dos_path);
}

// DOS's read-only attribute; checked here because root passes the host's
// own permission checks.
bool IsReadOnly(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

// The status of an open descriptor; on failure the descriptor is closed
// before the error is thrown, so nothing leaks.
struct stat StatusOrClose(int fd, DosOperation operation) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    Fail(DosErrorFromErrno(error), operation);
  }
  return status;
}

void CheckSlotNumber(int slot) {
  if (slot < 1 || slot > kHighestSlot) Fail(DosError::kBadFileNameOrNumber, DosOperation::kNone);
}

void CheckFree(const std::vector<int>& handles, int slot, DosOperation operation) {
  CheckSlotNumber(slot);
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index < handles.size() && handles[index] >= 0) Fail(DosError::kBadFileNameOrNumber, operation);
}

void Bind(std::vector<int>& handles, int slot, int fd) {
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index >= handles.size()) handles.resize(index + 1, -1);
  handles[index] = fd;
}

int HandleOf(const std::vector<int>& handles, int slot, DosOperation operation) {
  CheckSlotNumber(slot);
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index >= handles.size() || handles[index] < 0) Fail(DosError::kBadFileNameOrNumber, operation);
  return handles[index];
}

// The offset of the first Ctrl-Z among the last 128 bytes, or the length.
std::int64_t TextEnd(int fd, std::int64_t length) {
  const std::int64_t window_start = std::max<std::int64_t>(0, length - kTextEndWindow);
  std::array<std::uint8_t, kTextEndWindow> window{};
  const auto wanted = static_cast<std::size_t>(length - window_start);
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = pread(fd, window.data() + got, wanted - got, static_cast<off_t>(window_start) +
                                                                      static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailFromErrno(DosOperation::kOpenAppend);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const auto end = std::find(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(got), kCtrlZ);
  return window_start + (end - window.begin());
}

int OpenExistingForAppending(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) FailFromErrno(DosOperation::kOpenAppend);
  // Never open a FIFO or a device: opening one may block or act on it.
  if (!S_ISREG(status.st_mode) || IsReadOnly(status)) Fail(DosError::kPathFileAccessError, DosOperation::kOpenAppend);
  const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) FailFromErrno(DosOperation::kOpenAppend);
  const struct stat opened = StatusOrClose(fd, DosOperation::kOpenAppend);
  if (!S_ISREG(opened.st_mode) || IsReadOnly(opened)) {
    close(fd);
    Fail(DosError::kPathFileAccessError, DosOperation::kOpenAppend);
  }
  const std::int64_t end = TextEnd(fd, opened.st_size);
  if (end < opened.st_size && ftruncate(fd, static_cast<off_t>(end)) != 0) {
    const int error = errno;
    close(fd);
    Fail(DosErrorFromErrno(error), DosOperation::kOpenAppend);
  }
  return fd;
}

int CreateForAppending(const std::string& path) {
  // O_EXCL: a name that appeared meanwhile, or a link leading nowhere, is
  // never followed into a file of someone else's choosing.
  const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode);
  if (fd < 0) FailFromErrno(DosOperation::kOpenAppend);
  return fd;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// The regular files of `directory` whose names, upper-cased, are among
// `names`: every spelling of them, since DOS sees them as one name.
std::vector<std::string> HostFilesNamed(const std::string& directory, const std::vector<std::string>& names) {
  const std::unordered_set<std::string> wanted(names.begin(), names.end());
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) FailFromErrno(DosOperation::kDelete);
  std::vector<std::string> paths;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.' || wanted.count(UpperAscii(entry->d_name)) == 0) continue;
    std::string path = directory + "/" + entry->d_name;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (IsReadOnly(status)) Fail(DosError::kPathFileAccessError, DosOperation::kDelete);
    paths.push_back(std::move(path));
  }
  return paths;
}

// The host directory a file specification searches.
std::string DirectoryOf(std::string_view dos_spec) {
  const std::size_t separator = dos_spec.find_last_of("\\/");
  std::string_view directory;
  if (separator != std::string_view::npos) {
    directory = dos_spec.substr(0, separator + 1);
  } else if (dos_spec.size() >= 2 && dos_spec[1] == ':') {
    directory = dos_spec.substr(0, 2);
  }
  return Resolve(directory).path;
}

}  // namespace

FileTable::~FileTable() {
  for (int& fd : host_handles_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int FileTable::LowestFreeSlot() const {
  const auto free = std::find_if(host_handles_.begin(), host_handles_.end(), [](int fd) { return fd < 0; });
  return static_cast<int>(free - host_handles_.begin()) + 1;
}

OpenOutcome FileTable::OpenForReading(int slot, std::string_view dos_path) {
  CheckFree(host_handles_, slot, DosOperation::kOpenRead);
  const HostPath host = Resolve(dos_path);
  if (!host.exists) return OpenOutcome::kMissing;
  // Non-blocking, so that a FIFO cannot hang the open; fstat then turns
  // away whatever is not a regular file.
  const int fd = open(host.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENXIO) return OpenOutcome::kMissing;
    FailFromErrno(DosOperation::kOpenRead);
  }
  if (!S_ISREG(StatusOrClose(fd, DosOperation::kOpenRead).st_mode)) {
    close(fd);
    return OpenOutcome::kMissing;
  }
  Bind(host_handles_, slot, fd);
  return OpenOutcome::kOpened;
}

void FileTable::OpenForAppending(int slot, std::string_view dos_path) {
  CheckFree(host_handles_, slot, DosOperation::kOpenAppend);
  const HostPath host = Resolve(dos_path);
  const int fd = host.exists ? OpenExistingForAppending(host.path) : CreateForAppending(host.path);
  Bind(host_handles_, slot, fd);
}

std::int64_t FileTable::Length(int slot) const {
  struct stat status {};
  if (fstat(HandleOf(host_handles_, slot, DosOperation::kRead), &status) != 0) FailFromErrno(DosOperation::kRead);
  return status.st_size;
}

void FileTable::ReadAt(int slot, std::int64_t offset, std::span<std::uint8_t> into) const {
  const int fd = HandleOf(host_handles_, slot, DosOperation::kRead);
  if (offset < 0) Fail(DosError::kIllegalFunctionCall, DosOperation::kRead);
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = pread(fd, into.data() + got, into.size() - got,
                            static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailFromErrno(DosOperation::kRead);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), std::uint8_t{0});
}

void FileTable::Write(int slot, std::span<const std::uint8_t> bytes) {
  const int fd = HandleOf(host_handles_, slot, DosOperation::kWrite);
  struct stat before {};
  if (fstat(fd, &before) != 0) FailFromErrno(DosOperation::kWrite);
  if (WriteAll(fd, bytes)) return;
  const int error = errno;
  // A partial line would stay in the file as garbage: take it back out.
  (void)ftruncate(fd, before.st_size);
  Fail(DosErrorFromErrno(error), DosOperation::kWrite);
}

void FileTable::Close(int slot) {
  CheckSlotNumber(slot);
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index >= host_handles_.size() || host_handles_[index] < 0) return;
  const int fd = host_handles_[index];
  host_handles_[index] = -1;
  // The descriptor is gone even when close reports an error; the error may
  // be the first news of a failed write, so it is not swallowed.
  if (close(fd) != 0 && errno != EINTR) FailFromErrno(DosOperation::kClose);
}

void FileTable::CloseAll() {
  std::optional<DosFailure> first_failure;
  for (std::size_t index = 0; index < host_handles_.size(); ++index) {
    try {
      Close(static_cast<int>(index + 1));
    } catch (const DosFailure& failure) {
      if (!first_failure) first_failure = failure;
    }
  }
  if (first_failure) throw *first_failure;
}

void DeleteFiles(std::string_view dos_spec) {
  const std::vector<std::string> names = SearchFiles(dos_spec);
  if (names.empty()) Fail(DosError::kFileNotFound, DosOperation::kDelete);
  // Every file is checked before any goes, so a read-only one among them
  // leaves the whole set in place.
  for (const std::string& path : HostFilesNamed(DirectoryOf(dos_spec), names)) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) FailFromErrno(DosOperation::kDelete);
  }
}

}  // namespace kaplor::platform
