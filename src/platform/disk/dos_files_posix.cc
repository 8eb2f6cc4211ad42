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

#include "platform/disk/dos_error.h"
#include "platform/disk/dos_files.h"
#include "platform/disk/file_access_posix.h"
#include "platform/disk/read_ahead_posix.h"
#include "platform/disk/remembered_paths.h"
#include "platform/system/host_calls_posix.h"

namespace kaplor::platform {
namespace {

// DOS file numbers are signed 16-bit; a larger one is no slot.
constexpr int kHighestSlot = 32767;
// A DOS text file ends at the first Ctrl-Z among its last 128 bytes.
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::int64_t kTextEndWindow = 128;
constexpr mode_t kCreateMode = 0666;

using posix::CheckWritablePlace;
using posix::Fail;
using posix::FailFromErrno;
using posix::IsReadOnly;
using posix::Locate;
using posix::LookAt;
using posix::Looked;
using posix::OpenAt;
using posix::Release;
using posix::Reopen;
using posix::ReopenAt;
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
  Looked looked = LookAt(at.directory, at.name, DosOperation::kOpenRead);
  if (!looked.fd.valid() || !S_ISREG(looked.status.st_mode)) return std::nullopt;
  const std::int64_t length = looked.status.st_size;
  return OpenedForReading{ReopenAt(links, std::move(looked), O_RDONLY, DosOperation::kOpenRead), length};
}

// What a slot read ahead holds of the stretch; a stretch it does not hold is
// read from the file now, through the path it was read ahead from.
void ReadPrefetched(const posix::PrefetchedFile& file, std::int64_t offset, std::span<std::uint8_t> into) {
  if (const std::vector<std::uint8_t>* bytes = file.Covering(offset, into.size())) {
    std::copy_n(bytes->begin(), into.size(), into.begin());
    return;
  }
  posix::PrefetchedFile now(file.host_path, {ReadRange{offset, static_cast<std::int64_t>(into.size())}});
  posix::ReadAhead(now);
  if (!now.regular) {
    const int error = now.error != 0 ? now.error : ENOENT;
    DosFailure failure(DosErrorFromErrno(error), DosOperation::kRead, error);
    failure.NameHostPath(file.host_path);
    throw failure;
  }
  std::copy_n(now.bytes.front().begin(), into.size(), into.begin());
}

}  // namespace

// The host also declines a read from memory now and then where it would
// only start reading ahead of its own; a wait counts until this many reads
// in a row have not waited.
constexpr std::int64_t kReadsUntilCalm = 256;

bool FileTable::ReadsHaveWaited() const { return reads_since_wait_ >= 0 && reads_since_wait_ < kReadsUntilCalm; }

FileTable::FileTable(DosDisk& disk) : disk_(disk) {}

// The workers go first: none may still hold a job when the rest goes.
FileTable::~FileTable() { StopReadingAhead(); }

// Where descriptors have run short, directories are no longer held: what
// only saves time must never be what makes an open fail.
void FileTable::HoldDirectories() { holding_directories_ = !descriptors_short_; }

template <typename Open>
auto FileTable::SparingDescriptors(Open open) {
  try {
    return open();
  } catch (const DosFailure& failure) {
    const bool held = read_directory_.fd.valid() || append_directory_.fd.valid() || descriptor_links_.fd.valid() ||
                      kept_append_.fd.valid();
    if (failure.error() != DosError::kTooManyFiles || !(held || pool_)) throw;
    descriptors_short_ = true;
    StopReadingAhead();
    CloseKeptAppend();
    ReleaseDirectories();
    return open();
  }
}

// How many names ahead of the one opened are announced to the host where no
// threads read ahead.
constexpr std::size_t kReadAheadDepth = 64;
// How many names ahead of the one opened the workers read. Read in order but
// done out of it: while the program's thread waits for one slow read, the
// workers go on with the names after it instead of running out of work. A
// name is open only while a worker reads it, so at most as many pictures as
// there are workers (32) are open at once, two descriptors each; what is
// done holds bytes only, 3.5 KB a name.
constexpr std::size_t kReadAheadWindow = 128;

void FileTable::BeginPlan(ReadPlan plan) {
  plan_ = std::move(plan);
  plan_next_ = 0;
  plan_announced_ = 0;
  ahead_.clear();
  HoldDirectories();
  if (!pool_ && !pool_tried_ && !descriptors_short_ && plan_->names->size() > 1) {
    pool_tried_ = true;
    try {
      if (const std::size_t threads = posix::ReadAheadThreads()) {
        pool_ = std::make_unique<posix::ReadAheadPool>(threads);
      }
    } catch (const std::system_error&) {
      // No threads to be had: the names are opened in their turn.
    }
  }
  QueueReadAhead();
}

void FileTable::EndPlan() {
  HostFd kept = std::move(kept_append_.fd);
  kept_append_ = {};
  EndPlanQuietly();
  if (kept.Close() != 0) FailFromErrno(DosOperation::kClose);
}

void FileTable::EndPlanQuietly() noexcept {
  CloseKeptAppend();
  if (pool_) pool_->Quiesce();
  ahead_.clear();
  plan_.reset();
  ReleaseDirectories();
}

void FileTable::CloseKeptAppend() { kept_append_ = {}; }

// A plain close would have let everything but the file go: the size and
// the identity it had then are what the next open must find again for the
// descriptor to stand in for that open.
bool FileTable::KeepForAppending(FileTableSlot& slot) {
  if (!plan_ || kept_append_.fd.valid() || descriptors_short_ || slot.append_size < 0) return false;
  kept_append_ = {std::move(slot.fd), slot.append_size, slot.device, slot.inode};
  return true;
}

// The name looked up as an open would look it up: the same file, of the
// size it was left with (no Ctrl-Z end to cut back to, nothing added by
// another), still a regular file with its owner-write bit.
FileTableSlot FileTable::TakeKeptAppend() {
  if (!kept_append_.fd.valid()) return {};
  KeptAppend kept = std::move(kept_append_);
  kept_append_ = {};
  const OpenAt at = Locate(holding_directories_, append_directory_, appended_host_path_);
  struct stat status {};
  const bool same = host::FStatAt(at.directory, at.name, &status, 0) == 0 && S_ISREG(status.st_mode) &&
                    !IsReadOnly(status) && static_cast<std::uint64_t>(status.st_dev) == kept.device &&
                    static_cast<std::uint64_t>(status.st_ino) == kept.inode && status.st_size == kept.size;
  if (same) return AppendSlot(std::move(kept.fd), status, kept.size);
  return {};
}

void FileTable::ForgetReadAhead() {
  if (pool_) pool_->Quiesce();
  ahead_.clear();
  plan_announced_ = plan_next_;
}

void FileTable::StopReadingAhead() {
  if (!pool_) return;
  pool_->Quiesce();
  ahead_.clear();
  pool_.reset();
}

// Resolution stays on this thread; a name that cannot be resolved now is
// left to its turn, which tells why.
void FileTable::QueueReadAhead() {
  if (!plan_ || !pool_) return;
  // Topped up by halves, so the workers are woken once for many names.
  if (ahead_.size() > kReadAheadWindow / 2) return;
  const std::vector<std::string>& names = *plan_->names;
  std::vector<std::shared_ptr<posix::PrefetchedFile>> jobs;
  while (ahead_.size() < kReadAheadWindow && plan_next_ + ahead_.size() < names.size()) {
    const std::string dos_path = plan_->directory + names[plan_next_ + ahead_.size()];
    std::shared_ptr<posix::PrefetchedFile> job;
    try {
      HostPath host = ResolveRemembered(disk_, dos_path);
      if (host.exists && !spare_jobs_.empty()) {
        job = std::move(spare_jobs_.back());
        spare_jobs_.pop_back();
        job->Reuse(std::move(host.path), plan_->ranges);
      } else if (host.exists) {
        job = std::make_shared<posix::PrefetchedFile>(std::move(host.path), plan_->ranges);
      }
    } catch (const DosFailure&) {
    }
    if (job) jobs.push_back(job);
    ahead_.push_back(std::move(job));
  }
  pool_->Submit(std::move(jobs));
}

// On a cold disk the host then fetches many names at once, while a warm one
// is spared the hints. Each name is announced once.
void FileTable::AnnounceAhead(std::size_t opened) {
  if (!ReadsHaveWaited()) return;
  const std::vector<std::string>& names = *plan_->names;
  plan_announced_ = std::max(plan_announced_, opened);
  for (; plan_announced_ < names.size() && plan_announced_ <= opened + kReadAheadDepth; ++plan_announced_) {
    AnnounceReads(plan_->directory + names[plan_announced_], plan_->ranges);
  }
}

std::shared_ptr<posix::PrefetchedFile> FileTable::ReadAheadOf(std::string_view dos_path) {
  if (!plan_) return nullptr;
  const std::vector<std::string>& names = *plan_->names;
  const std::string_view directory = plan_->directory;
  const auto is_name = [&](std::size_t at) {
    return at < names.size() && dos_path.size() == directory.size() + names[at].size() &&
           dos_path.starts_with(directory) && dos_path.ends_with(names[at]);
  };
  if (!is_name(plan_next_)) return nullptr;
  const std::size_t opened = plan_next_++;
  if (!pool_) {
    AnnounceAhead(opened);
    return nullptr;
  }
  std::shared_ptr<posix::PrefetchedFile> job;
  if (!ahead_.empty()) {
    job = std::move(ahead_.front());
    ahead_.pop_front();
  }
  QueueReadAhead();
  return job;
}

void FileTable::ReleaseDirectories() {
  holding_directories_ = false;
  Release(read_directory_);
  Release(append_directory_);
  Release(descriptor_links_);
  links_tried_ = false;
}

// Held with the directories, and let go with them.
int FileTable::DescriptorLinks() {
  if (!holding_directories_) return -1;
  if (!links_tried_) {
    links_tried_ = true;
    descriptor_links_.fd = posix::HoldDescriptorLinks();
  }
  return descriptor_links_.fd.get();
}

int FileTable::LowestFreeSlot() const {
  const auto free = std::find_if(slots_.begin(), slots_.end(), [](const FileTableSlot& slot) { return !slot.InUse(); });
  return static_cast<int>(free - slots_.begin()) + 1;
}

OpenOutcome FileTable::OpenForReading(int slot, std::string_view dos_path) {
  try {
    return OpenForReadingAt(slot, dos_path);
  } catch (DosFailure& failure) {
    failure.NameHostPath(posix::QuietHostPath(disk_, dos_path));
    throw;
  }
}

OpenOutcome FileTable::OpenForReadingAt(int slot, std::string_view dos_path) {
  CheckFree(slots_, slot, DosOperation::kOpenRead);
  if (std::shared_ptr<posix::PrefetchedFile> job = ReadAheadOf(dos_path)) {
    pool_->Await(job);
    if (job->regular) {
      const std::int64_t length = job->length;
      Bind(slots_, slot, {.length = length, .prefetched = std::move(job)});
      return OpenOutcome::kOpened;
    }
    // Whatever stopped the worker is met again here, in its turn, and the
    // outcome is as if nothing had been read ahead.
    if (job->error == EMFILE || job->error == ENFILE) {
      descriptors_short_ = true;
      StopReadingAhead();
    }
  }
  std::string found_path;
  std::optional<OpenedForReading> opened = SparingDescriptors([&] {
    std::optional<OpenedForReading> found;
    const HostPath remembered = ResolveRemembered(disk_, dos_path);
    if (remembered.exists) {
      found = OpenRegularForReading(Locate(holding_directories_, read_directory_, remembered.path), DescriptorLinks());
      if (found) found_path = remembered.path;
    }
    // What was remembered may be out of date: the name may have gone, or
    // come back in another spelling, or its directory may have been replaced.
    if (!found) {
      const HostPath fresh = Resolve(disk_, dos_path);
      if (fresh.exists) found = OpenRegularForReading(WholePath(fresh.path), DescriptorLinks());
      if (found) found_path = fresh.path;
    }
    return found;
  });
  if (!opened) return OpenOutcome::kMissing;
  Bind(slots_, slot, {.fd = std::move(opened->fd), .length = opened->length});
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
  CheckFree(slots_, slot, DosOperation::kOpenAppend);
  FileTableSlot opened = SparingDescriptors([&] {
    if (!appended_host_path_.empty() && appended_dos_path_ == dos_path) {
      if (FileTableSlot kept = TakeKeptAppend(); kept.fd.valid()) return kept;
      FileTableSlot existing =
          OpenExistingForAppending(disk_, Locate(holding_directories_, append_directory_, appended_host_path_));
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
  Bind(slots_, slot, std::move(opened));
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
    ReadPrefetched(*held.prefetched, offset, into);
    return;
  }
  bool waited = false;
  const posix::ReadOutcome outcome = posix::ReadStretch(held.fd.get(), offset, into, waited);
  if (outcome.error != 0) FailOnSlot(held, outcome.error, DosOperation::kRead);
  if (waited) {
    reads_since_wait_ = 0;
  } else if (reads_since_wait_ >= 0) {
    ++reads_since_wait_;
  }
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

void FileTable::Close(int slot) {
  CheckSlotNumber(slot);
  const auto index = static_cast<std::size_t>(slot - 1);
  if (index >= slots_.size() || !slots_[index].InUse()) return;
  if (!slots_[index].fd.valid()) {
    // Read ahead: no descriptor was left open for it.
    if (spare_jobs_.size() < kReadAheadWindow) spare_jobs_.push_back(std::move(slots_[index].prefetched));
    slots_[index] = {};
    return;
  }
  FileTableSlot closed = std::move(slots_[index]);
  slots_[index] = {};
  if (KeepForAppending(closed)) return;
  // The descriptor is gone even when close reports an error; the error may
  // be the first news of a failed write, so it is not swallowed.
  if (closed.fd.Close() != 0) FailOnSlot(closed, errno, DosOperation::kClose);
}

void FileTable::CloseAllQuietly() noexcept {
  EndPlanQuietly();
  for (FileTableSlot& slot : slots_) slot = {};
}

void FileTable::AnnounceReads(std::string_view dos_path, std::span<const ReadRange> ranges) {
  std::optional<OpenedForReading> opened;
  try {
    const HostPath host = ResolveRemembered(disk_, dos_path);
    if (host.exists) {
      opened = OpenRegularForReading(Locate(holding_directories_, read_directory_, host.path), DescriptorLinks());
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
