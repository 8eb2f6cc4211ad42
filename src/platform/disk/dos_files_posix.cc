// The POSIX side of file slots: host descriptors behind DOS slot numbers,
// with DOS's read-only attribute and text end kept on top of them.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "platform/disk/dos_files.h"
#include "platform/disk/file_access_posix.h"
#include "platform/disk/plan_side_posix.h"
#include "platform/disk/remembered_paths.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/file_slots.h"
#include "platform/system/host_calls_posix.h"

namespace kaplor::platform {
namespace {

// A DOS text file ends at the first Ctrl-Z among its last 128 bytes.
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::int64_t kTextEndWindow = 128;
constexpr mode_t kCreateMode = 0666;

using posix::CheckWritablePlace;
using posix::Fail;
using posix::FailFromErrno;
using posix::IsReadOnly;
using posix::LookAt;
using posix::Looked;
using posix::OpenAt;
using posix::Reopen;
using posix::WholePath;

void CheckSlotNumber(int slot) {
  if (slot < 1 || slot > kHighestSlot) Fail(DosError::kBadFileNameOrNumber, DosOperation::kNone);
}

using Slots = std::vector<FileTableSlot>;

void CheckFree(const Slots& slots, int slot, DosOperation operation) {
  CheckSlotNumber(slot);
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index < slots.size() && slots[index].InUse()) Fail(DosError::kBadFileNameOrNumber, operation);
}

void Bind(Slots& slots, int slot, FileTableSlot bound) {
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index >= slots.size()) slots.resize(index + 1);
  slots[index] = std::move(bound);
}

const FileTableSlot& SlotOf(const Slots& slots, int slot, DosOperation operation) {
  CheckSlotNumber(slot);
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index >= slots.size() || !slots[index].InUse()) Fail(DosError::kBadFileNameOrNumber, operation);
  return slots[index];
}

int HandleOf(const Slots& slots, int slot, DosOperation operation) { return SlotOf(slots, slot, operation).fd.get(); }

// A failure of an open slot's file, with the host path it was opened by.
[[noreturn]] void FailOnSlot(const FileTableSlot& held, int host_errno, DosOperation operation) {
  DosFailure failure(DosErrorFromErrno(host_errno), operation, host_errno);
  failure.NameHostPath(held.host_path);
  throw failure;
}

// The offset of the first Ctrl-Z among the last 128 bytes, or the length.
std::int64_t TextEnd(int fd, std::int64_t length) {
  const std::int64_t window_start = std::max<std::int64_t>(0, length - kTextEndWindow);
  std::array<std::uint8_t, kTextEndWindow> window{};
  const auto wanted = static_cast<std::size_t>(length - window_start);
  // The file was just opened for writing: its end is read as it is, with
  // no question of memory or disk.
  bool waited = true;
  const posix::ReadOutcome read = posix::ReadStretch(fd, window_start, std::span(window).first(wanted), waited);
  if (read.error != 0) posix::FailWithErrno(read.error, DosOperation::kOpenAppend);
  const auto end = std::find(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(read.got), kCtrlZ);
  return window_start + (end - window.begin());
}

// An open slot for appending: the descriptor, the identity of the file and
// its size.
FileTableSlot AppendSlot(HostFd fd, const struct stat& status, std::int64_t size) {
  FileTableSlot slot;
  slot.fd = std::move(fd);
  slot.append_size = size;
  slot.device = static_cast<std::uint64_t>(status.st_dev);
  slot.inode = static_cast<std::uint64_t>(status.st_ino);
  return slot;
}

// Opens an existing file for appending, cut back to its text end; no
// descriptor when there is no file of that host name (any more).
FileTableSlot OpenExistingForAppending(DosDisk& disk, OpenAt at) {
  constexpr DosOperation kOperation = DosOperation::kOpenAppend;
  Looked looked = LookAt(at.directory, at.name, kOperation);
  if (!looked.fd.valid()) return {};
  // Never open a FIFO or a device: opening one may block or act on it.
  if (!S_ISREG(looked.status.st_mode) || IsReadOnly(looked.status)) Fail(DosError::kPathFileAccessError, kOperation);
  CheckWritablePlace(disk, looked.fd.get(), kOperation);
  const struct stat status = looked.status;
  HostFd fd = Reopen(std::move(looked), O_RDWR | O_APPEND, kOperation);
  const std::int64_t length = status.st_size;
  const std::int64_t end = TextEnd(fd.get(), length);
  if (end < length && host::FTruncate(fd.get(), static_cast<off_t>(end)) != 0) FailFromErrno(kOperation);
  return AppendSlot(std::move(fd), status, end);
}

// The directory a new file goes into, as a descriptor to create it through.
HostFd DirectoryToCreateIn(OpenAt at, std::string& name) {
  const std::string_view path = at.name;
  const std::size_t slash = path.rfind('/');
  if (at.directory != AT_FDCWD || slash == std::string_view::npos) {
    name = path;
    HostFd fd(host::OpenAt(at.directory, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) FailFromErrno(DosOperation::kOpenAppend);
    return fd;
  }
  name = path.substr(slash + 1);
  const std::string directory(path.substr(0, slash == 0 ? 1 : slash));
  HostFd fd(host::OpenAt(AT_FDCWD, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) FailFromErrno(DosOperation::kOpenAppend);
  return fd;
}

FileTableSlot CreateForAppending(DosDisk& disk, OpenAt at) {
  std::string name;
  const HostFd directory = DirectoryToCreateIn(at, name);
  CheckWritablePlace(disk, directory.get(), DosOperation::kOpenAppend);
  // O_EXCL: a name that appeared meanwhile, or a link leading nowhere, is
  // never followed into a file of someone else's choosing.
  HostFd fd(host::OpenAt(directory.get(), name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kCreateMode));
  if (!fd.valid()) FailFromErrno(DosOperation::kOpenAppend);
  const struct stat status = posix::StatusOf(fd.get(), DosOperation::kOpenAppend);
  return AppendSlot(std::move(fd), status, 0);
}

// Writes everything; on failure, how much went out before it, with errno
// telling why.
std::optional<std::size_t> WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = host::Write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return written;
    }
    written += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

struct OpenedForReading {
  HostFd fd;
  std::int64_t length;
};

// Opens a file for reading; nothing when it is missing or not a regular
// file. The type is read on the same open that reads the file, so a name
// that has become a FIFO or a device meanwhile is never opened for reading.
std::optional<OpenedForReading> OpenRegularForReading(OpenAt at, int links) {
  posix::RegularForReading opened = posix::OpenForReadingIfRegular(at.directory, at.name, links);
  if (opened.error == ENOENT && !opened.fd.valid()) return std::nullopt;
  if (opened.error != 0) {
    errno = opened.error;
    FailFromErrno(DosOperation::kOpenRead);
  }
  if (!opened.fd.valid()) return std::nullopt;
  return OpenedForReading{std::move(opened.fd), opened.status.st_size};
}

}  // namespace

FileTable::FileTable(DosDisk& disk)
    : disk_(disk), own_side_(std::make_unique<posix::PlanSide>()), plan_side_(*own_side_) {}

FileTable::FileTable(DosDisk& disk, posix::PlanSide& plan_side) : disk_(disk), plan_side_(plan_side) {}

FileTable::~FileTable() = default;

template <typename Open>
auto FileTable::SparingDescriptors(Open open) {
  try {
    return open();
  } catch (const DosFailure& failure) {
    if (failure.error() != DosError::kTooManyFiles || !plan_side_.LetGo()) throw;
    return open();
  }
}

void FileTable::CheckFree(int slot, DosOperation operation) const { platform::CheckFree(slots_, slot, operation); }

void FileTable::Bind(int slot, FileTableSlot bound, DosOperation operation) {
  CheckFree(slot, operation);
  platform::Bind(slots_, slot, std::move(bound));
}

FileTableSlot FileTable::Release(int slot) {
  CheckSlotNumber(slot);
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index >= slots_.size()) return {};
  FileTableSlot released = std::move(slots_[index]);
  slots_[index] = {};
  return released;
}

void FileTable::CloseReleased(FileTableSlot closed) {
  // The descriptor is gone even when close reports an error; the error may
  // be the first news of a failed write, so it is not swallowed.
  if (closed.fd.valid() && closed.fd.Close() != 0) FailOnSlot(closed, errno, DosOperation::kClose);
}

const std::string* FileTable::AppendedHostPath(std::string_view dos_path) const {
  if (appended_host_path_.empty() || appended_dos_path_ != dos_path) return nullptr;
  return &appended_host_path_;
}

int FileTable::LowestFreeSlot() const {
  const auto free = std::find_if(slots_.begin(), slots_.end(), [](const FileTableSlot& slot) { return !slot.InUse(); });
  return static_cast<int>(free - slots_.begin()) + 1;
}

OpenOutcome FileTable::OpenForReading(int slot, std::string_view dos_path) {
  try {
    return OpenForReadingAt(slot, dos_path);
  } catch (DosFailure& failure) {
    failure.NameHostPath(posix::QuietHostPath(disk_, dos_path, NameOrigin::kFound));
    throw;
  }
}

OpenOutcome FileTable::OpenForReadingAt(int slot, std::string_view dos_path) {
  CheckFree(slot, DosOperation::kOpenRead);
  std::string found_path;
  std::optional<OpenedForReading> opened = SparingDescriptors([&] {
    std::optional<OpenedForReading> found;
    const HostPath remembered = ResolveRemembered(disk_, dos_path);
    if (remembered.exists) {
      found = OpenRegularForReading(plan_side_.ForReading(remembered.path), plan_side_.DescriptorLinks());
      if (found) found_path = remembered.path;
    }
    // What was remembered may be out of date: the name may have gone, or
    // come back in another spelling, or its directory may have been replaced.
    if (!found) {
      const HostPath fresh = Resolve(disk_, dos_path, Wildcards::kRefused, NameOrigin::kFound);
      if (fresh.exists) found = OpenRegularForReading(WholePath(fresh.path), plan_side_.DescriptorLinks());
      if (found) found_path = fresh.path;
    }
    return found;
  });
  if (!opened) return OpenOutcome::kMissing;
  platform::Bind(slots_, slot, {.fd = std::move(opened->fd), .length = opened->length});
  slots_[static_cast<std::size_t>(slot - 1)].host_path = std::move(found_path);
  return OpenOutcome::kOpened;
}

void FileTable::OpenForAppending(int slot, std::string_view dos_path) {
  try {
    OpenForAppendingAt(slot, dos_path);
    slots_[static_cast<std::size_t>(slot - 1)].host_path = appended_host_path_;
  } catch (DosFailure& failure) {
    failure.NameHostPath(posix::QuietHostPath(disk_, dos_path));
    throw;
  }
}

void FileTable::OpenForAppendingAt(int slot, std::string_view dos_path) {
  CheckFree(slot, DosOperation::kOpenAppend);
  FileTableSlot opened = SparingDescriptors([&] {
    if (!appended_host_path_.empty() && appended_dos_path_ == dos_path) {
      FileTableSlot existing = OpenExistingForAppending(disk_, plan_side_.ForAppending(appended_host_path_));
      if (existing.fd.valid()) return existing;
    }
    const HostPath host = Resolve(disk_, dos_path);
    FileTableSlot fresh = host.exists ? OpenExistingForAppending(disk_, WholePath(host.path))
                                      : CreateForAppending(disk_, WholePath(host.path));
    if (!fresh.fd.valid()) posix::FailWithErrno(ENOENT, DosOperation::kOpenAppend);
    appended_dos_path_ = dos_path;
    appended_host_path_ = host.path;
    return fresh;
  });
  platform::Bind(slots_, slot, std::move(opened));
}

std::int64_t FileTable::Length(int slot) const {
  const FileTableSlot& held = SlotOf(slots_, slot, DosOperation::kRead);
  if (held.length >= 0) return held.length;
  struct stat status {};
  if (host::FStat(held.fd.get(), &status) != 0) FailOnSlot(held, errno, DosOperation::kRead);
  return status.st_size;
}

void FileTable::ReadAt(int slot, std::int64_t offset, std::span<std::uint8_t> into) {
  const FileTableSlot& held = SlotOf(slots_, slot, DosOperation::kRead);
  if (offset < 0) Fail(DosError::kIllegalFunctionCall, DosOperation::kRead);
  if (held.prefetched) {
    held.prefetched->ReadAt(offset, into);
    return;
  }
  bool waited = false;
  const posix::ReadOutcome outcome = posix::ReadStretch(held.fd.get(), offset, into, waited);
  if (outcome.error != 0) FailOnSlot(held, outcome.error, DosOperation::kRead);
  plan_side_.CountRead(waited);
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(outcome.got), into.end(), std::uint8_t{0});
}

void FileTable::Write(int slot, std::span<const std::uint8_t> bytes) {
  const int fd = HandleOf(slots_, slot, DosOperation::kWrite);
  const std::optional<std::size_t> written = WriteAll(fd, bytes);
  if (!written) {
    FileTableSlot& held = slots_[static_cast<std::size_t>(slot - 1)];
    if (held.append_size >= 0) held.append_size += static_cast<std::int64_t>(bytes.size());
    return;
  }
  const int error = errno;
  // A partial line would stay in the file as garbage: take it back out.
  struct stat after {};
  if (host::FStat(fd, &after) == 0)
    static_cast<void>(host::FTruncate(fd, after.st_size - static_cast<off_t>(*written)));
  FailOnSlot(slots_[static_cast<std::size_t>(slot - 1)], error, DosOperation::kWrite);
}

void FileTable::Close(int slot) { CloseReleased(Release(slot)); }

void FileTable::CloseAllQuietly() noexcept {
  for (FileTableSlot& slot : slots_) slot = {};
}

void FileTable::AnnounceReads(std::string_view dos_path, std::span<const ReadRange> ranges) {
  std::optional<OpenedForReading> opened;
  try {
    const HostPath host = ResolveRemembered(disk_, dos_path);
    if (host.exists) {
      opened = OpenRegularForReading(plan_side_.ForReading(host.path), plan_side_.DescriptorLinks());
    }
  } catch (const DosFailure&) {
    // A hint that cannot be given is no failure: the read itself will tell.
  }
  if (!opened) return;
  for (const ReadRange& range : ranges) {
    const std::int64_t start = range.StartIn(opened->length);
    if (start < 0 || range.size <= 0 || start >= opened->length) continue;
    static_cast<void>(host::FAdvise(opened->fd.get(), static_cast<off_t>(start), static_cast<off_t>(range.size),
                                    POSIX_FADV_WILLNEED));
  }
}

}  // namespace kaplor::platform
