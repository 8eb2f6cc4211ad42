// What the POSIX files of the host layer share for opening host files:
// opens that read a name's type before anything is opened for reading or
// writing, the check that writes stay on the drives, and held directories,
// each descriptor owned (HostFd), so it closes on every way out. Only the *_posix.cc files of this folder include it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/disk/dos_disk.h"
#include "platform/dos/dos_error.h"
#include "platform/system/host_fd.h"

namespace kaplor::platform::posix {

[[noreturn]] void Fail(DosError error, DosOperation operation);
[[noreturn]] void FailFromErrno(DosOperation operation);
// The DOS error of the errno, which stays with the failure for its
// diagnostic line.
[[noreturn]] void FailWithErrno(int host_errno, DosOperation operation);
// The host path of a DOS path for a diagnostic line, "" when it has none.
std::string QuietHostPath(DosDisk& disk, std::string_view dos_path,
                          NameOrigin origin = NameOrigin::kSpecified) noexcept;

// DOS's read-only attribute; checked by the program because root passes
// the host's own permission checks.
bool IsReadOnly(const struct stat& status);

// The status of an open descriptor.
struct stat StatusOf(int fd, DosOperation operation);

// A name opened without touching what it names (O_PATH: a FIFO's writer is
// not released, a device's driver is not called), with its type read from
// that same descriptor.
struct Looked {
  HostFd fd;  // none: there is no such file
  struct stat status {};
};
Looked LookAt(int directory, const char* name, DosOperation operation);

// A name opened for reading in one call where the host refuses, at the open
// itself, anything but a regular file (Linux 7.2's OPENAT2_REGULAR): a FIFO's
// writer is not released, a device's driver is not called, as with a look.
// Where that cannot tell the outcome a look and a reopen would give (an
// older host, a refusal of permission, which a look tells apart from a
// FIFO that may not be read), the caller takes the long way.
struct OpenedRegular {
  enum class Outcome { kOpened, kNotRegular, kFailed, kTakeTheLongWay };
  Outcome outcome = Outcome::kTakeTheLongWay;
  HostFd fd;      // kOpened: the file, a regular one
  int error = 0;  // kFailed: the errno the look would have met too
};
OpenedRegular OpenIfRegular(int directory, const char* name);

// A name opened for reading where it is a regular file, its type read on
// that same open (in one call, or by a look and a reopen through `links`,
// a held /proc/self/fd, -1: none); its status with it. No descriptor and no
// error: the name is something else. Never throws: `error` is the errno of
// the call that failed.
struct RegularForReading {
  HostFd fd;
  struct stat status {};
  int error = 0;
};
RegularForReading OpenForReadingIfRegular(int directory, const char* name, int links);
// The long way's second half: what a look (an O_PATH descriptor) holds,
// opened for reading through `links` where it is a regular file.
RegularForReading ReopenIfRegular(const HostFd& look, int links);

// The descriptor's own link in /proc: opening it opens the very file the
// descriptor holds, whatever the name leads to meanwhile.
std::string DescriptorLink(int fd);

// Opens the file a looked-at descriptor holds; the look goes with the call.
HostFd Reopen(Looked looked, int flags, DosOperation operation);
// /proc/self/fd held open, or none when it cannot be.
HostFd HoldDescriptorLinks();

// Writing, creating, truncating and deleting stay on the mapped drives (and
// in the directory the run was started in), whatever links lead elsewhere:
// the place is read from the descriptor itself, after every link on the way
// has been followed.
void CheckWritablePlace(DosDisk& disk, int fd, DosOperation operation);

// How much a read of a stretch got, and the errno of the read that failed
// (0 when none did).
struct ReadOutcome {
  std::size_t got = 0;
  int error = 0;
};

// Reads into `into` from `offset` until it is full or the file ends. Until
// a read has had to wait for the disk (`waited`), each asks for what is in
// memory only first: as cheap as a plain read, and it tells a cold disk from
// a warm one (a host that cannot tell counts as cold).
ReadOutcome ReadStretch(int fd, std::int64_t offset, std::span<std::uint8_t> into, bool& waited);

// Where a host file is opened or examined from: a held directory and the
// name in it, or the whole path.
struct OpenAt {
  int directory = AT_FDCWD;
  const char* name = "";
};
OpenAt WholePath(const std::string& path);

// A host directory kept open while its files are opened one after another.
struct HeldDirectory {
  std::string host_path{};
  HostFd fd;  // none when none is held
};

void Release(HeldDirectory& held);

// The path through `held`, which is made to hold the path's directory first.
// When the directory cannot be held, the whole path is used and the open
// itself tells what is wrong.
OpenAt Locate(bool holding, HeldDirectory& held, const std::string& path);

}  // namespace kaplor::platform::posix
