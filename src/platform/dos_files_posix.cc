// The POSIX side of file slots: host descriptors behind DOS slot numbers,
// with DOS's read-only attribute and text end kept on top of them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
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
#include "platform/dos_path.h"
#include "platform/drives.h"
#include "platform/remembered_paths.h"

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

using Slots = std::vector<FileTableSlot>;

void CheckFree(const Slots& slots, int slot, DosOperation operation) {
  CheckSlotNumber(slot);
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index < slots.size() && slots[index].fd >= 0) Fail(DosError::kBadFileNameOrNumber, operation);
}

void Bind(Slots& slots, int slot, int fd, std::int64_t length = -1) {
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index >= slots.size()) slots.resize(index + 1);
  slots[index] = {fd, length};
}

const FileTableSlot& SlotOf(const Slots& slots, int slot, DosOperation operation) {
  CheckSlotNumber(slot);
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index >= slots.size() || slots[index].fd < 0) Fail(DosError::kBadFileNameOrNumber, operation);
  return slots[index];
}

int HandleOf(const Slots& slots, int slot, DosOperation operation) { return SlotOf(slots, slot, operation).fd; }

// Where a host file is opened or examined from: a held directory and the
// name in it, or the whole path.
struct OpenAt {
  int directory = AT_FDCWD;
  const char* name = "";
};

OpenAt WholePath(const std::string& path) { return {AT_FDCWD, path.c_str()}; }

void Release(HeldDirectory& held) {
  if (held.fd >= 0) close(held.fd);
  held = {};
}

// The path through `held`, which is made to hold the path's directory first.
// When the directory cannot be held, the whole path is used and the open
// itself tells what is wrong.
OpenAt Locate(bool holding, HeldDirectory& held, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (!holding || slash == std::string::npos || slash == 0 || slash + 1 == path.size()) return WholePath(path);
  const std::string_view directory(path.data(), slash);
  if (held.fd < 0 || held.host_path != directory) {
    Release(held);
    // O_PATH: the descriptor only leads to the directory; it reads nothing.
    std::string host_path(directory);
    const int fd = open(host_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return WholePath(path);
    held = {std::move(host_path), fd};
  }
  return {held.fd, path.c_str() + slash + 1};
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

// Opens an existing file for appending, cut back to its text end; -1 when
// there is no file of that host name (any more).
int OpenExistingForAppending(OpenAt at) {
  struct stat status {};
  if (fstatat(at.directory, at.name, &status, 0) != 0) {
    if (errno == ENOENT) return -1;
    FailFromErrno(DosOperation::kOpenAppend);
  }
  // Never open a FIFO or a device: opening one may block or act on it.
  if (!S_ISREG(status.st_mode) || IsReadOnly(status)) Fail(DosError::kPathFileAccessError, DosOperation::kOpenAppend);
  const int fd = openat(at.directory, at.name, O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    FailFromErrno(DosOperation::kOpenAppend);
  }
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

int CreateForAppending(OpenAt at) {
  // O_EXCL: a name that appeared meanwhile, or a link leading nowhere, is
  // never followed into a file of someone else's choosing.
  const int fd = openat(at.directory, at.name, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode);
  if (fd < 0) FailFromErrno(DosOperation::kOpenAppend);
  return fd;
}

// Writes everything; on failure, how much went out before it, with errno
// telling why.
std::optional<std::size_t> WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return written;
    }
    written += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// Reads into `into` from `offset` until it is full or the file ends; how
// much was read. With `no_wait`, a read the host cannot serve from memory
// stops short and says so.
struct ReadResult {
  std::size_t got = 0;
  bool would_wait = false;
};

ReadResult ReadFully(int fd, std::int64_t offset, std::span<std::uint8_t> into, bool no_wait) {
  ReadResult result;
  while (result.got < into.size()) {
    iovec part{into.data() + result.got, into.size() - result.got};
    const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(result.got);
    const ssize_t n = no_wait ? preadv2(fd, &part, 1, at, RWF_NOWAIT) : pread(fd, part.iov_base, part.iov_len, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && no_wait && (errno == EAGAIN || errno == EOPNOTSUPP || errno == ENOSYS)) {
      // Not in memory, or the host cannot tell: either way reading ahead pays.
      result.would_wait = true;
      return result;
    }
    if (n < 0) FailFromErrno(DosOperation::kRead);
    if (n == 0) break;
    result.got += static_cast<std::size_t>(n);
  }
  return result;
}

struct OpenedForReading {
  int fd;
  std::int64_t length;
};

// Opens a file for reading; nothing when it is missing or not a regular
// file.
std::optional<OpenedForReading> OpenRegularForReading(OpenAt at) {
  // Non-blocking, so that a FIFO cannot hang the open; fstat then turns
  // away whatever is not a regular file.
  const int fd = openat(at.directory, at.name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENXIO) return std::nullopt;
    FailFromErrno(DosOperation::kOpenRead);
  }
  const struct stat status = StatusOrClose(fd, DosOperation::kOpenRead);
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  return OpenedForReading{fd, status.st_size};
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
std::string DirectoryOf(std::string_view dos_spec) { return Resolve(SplitAtLastSeparator(dos_spec).directory).path; }

}  // namespace

// The host also declines a read from memory now and then where it would
// only start reading ahead of its own; a wait counts until this many reads
// in a row have not waited.
constexpr std::int64_t kReadsUntilCalm = 256;

bool FileTable::ReadsHaveWaited() const { return reads_since_wait_ >= 0 && reads_since_wait_ < kReadsUntilCalm; }

FileTable::~FileTable() {
  for (FileTableSlot& slot : slots_) {
    if (slot.fd >= 0) close(slot.fd);
    slot.fd = -1;
  }
  ReleaseDirectories();
}

void FileTable::HoldDirectories() { holding_directories_ = true; }

void FileTable::ReleaseDirectories() {
  holding_directories_ = false;
  Release(read_directory_);
  Release(append_directory_);
}

int FileTable::LowestFreeSlot() const {
  const auto free = std::find_if(slots_.begin(), slots_.end(), [](const FileTableSlot& slot) { return slot.fd < 0; });
  return static_cast<int>(free - slots_.begin()) + 1;
}

OpenOutcome FileTable::OpenForReading(int slot, std::string_view dos_path) {
  CheckFree(slots_, slot, DosOperation::kOpenRead);
  std::optional<OpenedForReading> opened;
  const HostPath remembered = ResolveRememberedDosPath(dos_path);
  if (remembered.exists) opened = OpenRegularForReading(Locate(holding_directories_, read_directory_, remembered.path));
  // What was remembered may be out of date: the name may have gone, or come
  // back in another spelling, or its directory may have been replaced.
  if (!opened) {
    const HostPath fresh = Resolve(dos_path);
    if (fresh.exists) opened = OpenRegularForReading(WholePath(fresh.path));
  }
  if (!opened) return OpenOutcome::kMissing;
  Bind(slots_, slot, opened->fd, opened->length);
  return OpenOutcome::kOpened;
}

void FileTable::OpenForAppending(int slot, std::string_view dos_path) {
  CheckFree(slots_, slot, DosOperation::kOpenAppend);
  int fd = -1;
  if (!appended_host_path_.empty() && appended_dos_path_ == dos_path) {
    fd = OpenExistingForAppending(Locate(holding_directories_, append_directory_, appended_host_path_));
  }
  if (fd < 0) {
    const HostPath host = Resolve(dos_path);
    fd = host.exists ? OpenExistingForAppending(WholePath(host.path)) : CreateForAppending(WholePath(host.path));
    if (fd < 0) Fail(DosErrorFromErrno(ENOENT), DosOperation::kOpenAppend);
    appended_dos_path_ = dos_path;
    appended_host_path_ = host.path;
  }
  Bind(slots_, slot, fd);
}

std::int64_t FileTable::Length(int slot) const {
  const FileTableSlot& held = SlotOf(slots_, slot, DosOperation::kRead);
  if (held.length >= 0) return held.length;
  struct stat status {};
  if (fstat(held.fd, &status) != 0) FailFromErrno(DosOperation::kRead);
  return status.st_size;
}

void FileTable::ReadAt(int slot, std::int64_t offset, std::span<std::uint8_t> into) {
  const int fd = HandleOf(slots_, slot, DosOperation::kRead);
  if (offset < 0) Fail(DosError::kIllegalFunctionCall, DosOperation::kRead);
  // Each read first asks for what is in memory only: as cheap as a plain
  // read, and it tells a cold disk from a warm one.
  ReadResult result = ReadFully(fd, offset, into, true);
  if (!result.would_wait && reads_since_wait_ >= 0) ++reads_since_wait_;
  if (result.would_wait) {
    reads_since_wait_ = 0;
    const ReadResult rest = ReadFully(fd, offset + static_cast<std::int64_t>(result.got), into.subspan(result.got), false);
    result.got += rest.got;
  }
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(result.got), into.end(), std::uint8_t{0});
}

void FileTable::Write(int slot, std::span<const std::uint8_t> bytes) {
  const int fd = HandleOf(slots_, slot, DosOperation::kWrite);
  const std::optional<std::size_t> written = WriteAll(fd, bytes);
  if (!written) return;
  const int error = errno;
  // A partial line would stay in the file as garbage: take it back out.
  struct stat after {};
  if (fstat(fd, &after) == 0) (void)ftruncate(fd, after.st_size - static_cast<off_t>(*written));
  Fail(DosErrorFromErrno(error), DosOperation::kWrite);
}

void FileTable::Close(int slot) {
  CheckSlotNumber(slot);
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index >= slots_.size() || slots_[index].fd < 0) return;
  const int fd = slots_[index].fd;
  slots_[index] = {};
  // The descriptor is gone even when close reports an error; the error may
  // be the first news of a failed write, so it is not swallowed.
  if (close(fd) != 0 && errno != EINTR) FailFromErrno(DosOperation::kClose);
}

void FileTable::CloseAll() {
  ReleaseDirectories();
  std::optional<DosFailure> first_failure;
  for (std::size_t index = 0; index < slots_.size(); ++index) {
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

void FileTable::AnnounceReads(std::string_view dos_path, std::span<const ReadRange> ranges) {
  std::optional<OpenedForReading> opened;
  try {
    const HostPath host = ResolveRememberedDosPath(dos_path);
    if (host.exists) opened = OpenRegularForReading(Locate(holding_directories_, read_directory_, host.path));
  } catch (const DosFailure&) {
    // A hint that cannot be given is no failure: the read itself will tell.
  }
  if (!opened) return;
  for (const ReadRange& range : ranges) {
    const std::int64_t start = range.offset < 0 ? opened->length + range.offset : range.offset;
    if (start < 0 || range.size <= 0 || start >= opened->length) continue;
    (void)posix_fadvise(opened->fd, static_cast<off_t>(start), static_cast<off_t>(range.size), POSIX_FADV_WILLNEED);
  }
  close(opened->fd);
}

}  // namespace kaplor::platform
