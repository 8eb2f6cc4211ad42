// The POSIX side of drives: looking DOS path components up in host
// directories, the real roots of the drives and the working directory.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/disk/dos_disk.h"
#include "platform/disk/drives.h"
#include "platform/disk/remembered_paths.h"
#include "platform/dos/dos_name.h"
#include "platform/dos/dos_name_table.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_wildcard.h"
#include "platform/system/host_calls_posix.h"

namespace kaplor::platform {
namespace {

[[noreturn]] void Fail(DosError error) { throw DosFailure(error, DosOperation::kResolvePath); }
[[noreturn]] void FailWithErrno(int host_errno) {
  throw DosFailure(DosErrorFromErrno(host_errno), DosOperation::kResolvePath, host_errno);
}

std::string JoinHost(const std::string& directory, std::string_view name) {
  std::string joined = directory;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// Where resolution starts, and the directory ".." never climbs above.
struct Start {
  std::string floor;
  std::vector<std::string> below_floor;  // host components from floor to start
  // The host working directory's components below the floor, when it lies
  // below it: a DOS path that walks into it, or into a directory above it,
  // takes the host's own spelling of each, so a case twin never stands in
  // for the directory the run was started in.
  std::vector<std::string> working_below_floor;
  // Where listings of directories on the way are remembered; none for a
  // resolution that remembers nothing.
  PathMemory* memory = nullptr;
};

std::vector<std::string> SplitHost(std::string_view rest) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) parts.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The current drive, when the working directory lies on one.
std::optional<char> CurrentDrive(const DriveMap& drives, std::string_view host_cwd) {
  const std::optional<std::string> text = FindCurrentDirectoryText(drives, host_cwd);
  if (!text) return std::nullopt;
  return text->front();
}

// The working directory as a start: below its drive's root when it has one,
// else the working directory itself is the floor.
std::vector<std::string> WorkingBelowRoot(const std::string& root, std::string_view host_cwd) {
  std::vector<std::string> cwd_parts = SplitHost(host_cwd);
  const std::size_t root_parts = SplitHost(root).size();
  cwd_parts.erase(cwd_parts.begin(), cwd_parts.begin() + static_cast<std::ptrdiff_t>(root_parts));
  return cwd_parts;
}

Start WorkingDirectoryStart(const DriveMap& drives, std::string_view host_cwd) {
  const std::optional<char> drive = CurrentDrive(drives, host_cwd);
  if (!drive) return {std::string(host_cwd), {}, {}};
  const std::string root = *drives.HostRoot(*drive);
  std::vector<std::string> cwd_parts = WorkingBelowRoot(root, host_cwd);
  return {root, cwd_parts, cwd_parts};
}

// The root of the current drive, knowing where the working directory lies
// below it.
Start CurrentDriveRoot(const DriveMap& drives, std::string_view host_cwd, char drive) {
  const std::string root = *drives.HostRoot(drive);
  return {root, {}, WorkingBelowRoot(root, host_cwd)};
}

Start StartOf(const DosPath& path, const DriveMap& drives, std::string_view host_cwd) {
  const std::optional<char> current = CurrentDrive(drives, host_cwd);
  if (path.drive) {
    const std::optional<std::string> root = drives.HostRoot(*path.drive);
    if (!root) Fail(DosError::kDeviceUnavailable);
    if (current != path.drive) return {*root, {}, {}};
    if (path.absolute) return CurrentDriveRoot(drives, host_cwd, *current);
    return WorkingDirectoryStart(drives, host_cwd);
  }
  if (!path.absolute) return WorkingDirectoryStart(drives, host_cwd);
  if (!current) throw DosFailure(DosError::kPathNotFound, DosOperation::kCurrentDirectory);
  return CurrentDriveRoot(drives, host_cwd, *current);
}

// The host's spelling of the working directory's next component, when the
// start still lies on the way to it and the DOS name is that component.
std::optional<std::string> WorkingSpelling(const Start& at, std::string_view component) {
  const std::vector<std::string>& working = at.working_below_floor;
  const std::size_t depth = at.below_floor.size();
  if (depth >= working.size() || !EqualIgnoringAsciiCase(working[depth], component)) return std::nullopt;
  if (!std::equal(at.below_floor.begin(), at.below_floor.end(), working.begin())) return std::nullopt;
  return working[depth];
}

std::string HostDirectory(const Start& at) {
  std::string directory = at.floor;
  for (const std::string& part : at.below_floor) directory = JoinHost(directory, part);
  return directory;
}

struct Entry {
  std::string name;
  bool found = false;
  bool directory_known = false;  // whether `directory` was learnt already
  bool directory = false;
  // The directory looked in is gone, or is no directory: the path is not
  // found, which a search takes as no match.
  bool directory_missing = false;
};

Entry MissingDirectory() { return {{}, false, false, false, true}; }

std::int64_t Nanoseconds(const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; }

DirectoryStamp StampOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size), Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};
}

// File systems on this host's own disks and in its memory, which set a
// directory's change time with every change to its entries as it is made.
// Elsewhere (a network's, a layered or a user-space file system) the time
// can lag behind the entries that a read of the directory sees, so nothing
// is remembered there.
bool StampsTrustedOn(PathMemory& memory, const std::string& directory, std::uint64_t device) {
  if (const std::optional<bool> known = memory.StampsTrusted(device)) return *known;
  struct statfs file_system {};
  if (host::StatFs(directory.c_str(), &file_system) != 0) return false;
  const auto type = static_cast<unsigned long>(file_system.f_type);
  const bool trusted = type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC ||
                       type == TMPFS_MAGIC || type == F2FS_SUPER_MAGIC;
  memory.TrustStamps(device, trusted);
  return trusted;
}

// Whether the directory has stood unchanged long enough that any change
// from now on gives it another change time.
bool Settled(const PathMemory& memory, const struct stat& status) {
  timespec now{};
  // The clock is read from memory the kernel shares, with no system call.
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  return Nanoseconds(now) - Nanoseconds(status.st_ctim) > memory.listing_settle_ns();
}

struct Listing {
  std::shared_ptr<const DosNameTable> names;
  bool directory_missing = false;
};

// Every name of the directory. A directory on the way to many areas is
// read once: its listing is remembered while its stamp stays as it was.
Listing ReadListing(PathMemory* memory, const std::string& directory) {
  struct stat status {};
  const bool stamped =
      memory != nullptr && host::FStatAt(AT_FDCWD, directory.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode);
  if (stamped) {
    if (std::shared_ptr<const DosNameTable> remembered = memory->RememberedListing(directory, StampOf(status))) {
      return {std::move(remembered)};
    }
  }
  const host::DirStream dir(host::OpenDir(directory.c_str()));
  if (!dir && (errno == ENOENT || errno == ENOTDIR)) return {nullptr, true};
  if (!dir) FailWithErrno(errno);
  std::vector<std::string> host_names;
  while (const dirent* entry = host::ReadDir(dir.get())) {
    const std::string_view candidate = entry->d_name;
    if (candidate != "." && candidate != "..") host_names.emplace_back(candidate);
  }
  // A directory that could not be read to its end has not told whether the
  // name is there.
  if (errno != 0) FailWithErrno(errno);
  auto names = std::make_shared<const DosNameTable>(std::move(host_names));
  // The stamp was taken before the read: a change made while it read gives
  // a stamp of its own, and the directory is read again.
  if (stamped && Settled(*memory, status) &&
      StampsTrustedOn(*memory, directory, static_cast<std::uint64_t>(status.st_dev))) {
    memory->RememberListing(directory, StampOf(status), names);
  }
  return {std::move(names)};
}

// The entry DOS reaches by `name` in the directory: the one DOSBox shows by
// that name (the name upper-cased, as DOS hands it on). A name it shows no
// entry by is taken as a host name: the entry equal to it but for letter
// case, an entry of exactly that spelling winning, else the first met.
Entry ScanDirectory(PathMemory* memory, const std::string& directory, std::string_view name) {
  const Listing listing = ReadListing(memory, directory);
  if (listing.directory_missing) return MissingDirectory();
  const DosNameTable& table = *listing.names;
  if (const std::optional<std::size_t> shown = table.Find(UpperAscii(name)))
    return {std::string(table.HostName(*shown)), true};
  Entry first;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string_view candidate = table.HostName(i);
    if (candidate == name) return {std::string(candidate), true};
    if (!first.found && EqualIgnoringAsciiCase(candidate, name)) first = {std::string(candidate), true};
  }
  return first;
}

// The host name of one component in `directory`. The whole directory is
// read: which entry a DOS name reaches depends on all of them. The name as
// spelt is looked at first, so a name the host cannot hold, or a path the
// host cannot follow, fails as such.
Entry LookUp(PathMemory* memory, const std::string& directory, std::string_view name) {
  struct stat status {};
  if (host::FStatAt(AT_FDCWD, JoinHost(directory, name).c_str(), &status, 0) != 0) {
    if (errno == ENOTDIR) return MissingDirectory();
    if (errno != ENOENT) FailWithErrno(errno);
  }
  return ScanDirectory(memory, directory, name);
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  if (host::FStatAt(AT_FDCWD, path.c_str(), &status, 0) == 0) return S_ISDIR(status.st_mode);
  // A link that leads nowhere is no directory; any other failure is one.
  if (errno != ENOENT && errno != ENOTDIR) FailWithErrno(errno);
  return false;
}

void CheckNames(const DosPath& path, Wildcards last_component) {
  for (std::size_t i = 0; i < path.components.size(); ++i) {
    const std::string& component = path.components[i];
    if (component == "." || component == "..") continue;
    const bool last = i + 1 == path.components.size() && !path.ends_with_separator;
    if (IsRefusedDosName(component, last ? last_component : Wildcards::kRefused)) Fail(DosError::kBadFileName);
  }
}

// Steps into one directory component; false when it is missing or no
// directory, which is "Path not found". A directory is entered by a name
// only where DOSBox enters it by that name: a name holding a byte DOSBox
// does not take (UTF-8 `CAFé`, `D[1]`) reaches nothing, as DOSBox answers
// it, though its DIR shows it. The working directory is the host's own
// and needs no DOS name.
bool StepInto(Start& at, std::string_view component) {
  if (component == ".") return true;
  if (component == "..") {
    if (!at.below_floor.empty()) at.below_floor.pop_back();
    return true;
  }
  if (std::optional<std::string> working = WorkingSpelling(at, component)) {
    at.below_floor.push_back(std::move(*working));
    return true;
  }
  if (!IsOpenableDosName(UpperAscii(component))) return false;
  const Entry entry = LookUp(at.memory, HostDirectory(at), component);
  if (!entry.found) return false;
  at.below_floor.push_back(entry.name);
  return entry.directory_known ? entry.directory : IsDirectory(HostDirectory(at));
}

// The last component; nothing when the directory it lies in has gone.
std::optional<HostPath> ResolveLast(Start& at, std::string_view component, Wildcards last_component) {
  if (component == "." || component == "..") {
    if (!StepInto(at, component)) return std::nullopt;
    return HostPath{HostDirectory(at), true};
  }
  if (std::optional<std::string> working = WorkingSpelling(at, component)) {
    at.below_floor.push_back(std::move(*working));
    return HostPath{HostDirectory(at), true};
  }
  const std::string directory = HostDirectory(at);
  // A search pattern names no entry of its own: there is nothing to look up.
  if (last_component == Wildcards::kAllowed && HasWildcard(component)) {
    return HostPath{JoinHost(directory, component), false};
  }
  // The directory of the last component is the one a run works in and
  // changes: it is read each time.
  const Entry entry = LookUp(nullptr, directory, component);
  if (entry.directory_missing) return std::nullopt;
  if (!entry.found) return HostPath{JoinHost(directory, UpperAscii(component)), false};
  return HostPath{JoinHost(directory, entry.name), true};
}

// A root spelt through symbolic links, or relative, is taken as the
// directory it names, so it compares with the working directory, which the
// host always spells in full.
// Under the bridge call's rules a root that cannot be resolved or is no
// directory is left out: a DOS caller gets "Device unavailable" for it.
DriveMap WithRealRoots(const DriveMap& drives, DriveRules rules) {
  DriveMap real = drives;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::optional<std::string> root = drives.HostRoot(drive);
    if (!root) continue;
    const std::unique_ptr<char, void (*)(void*)> resolved(host::RealPath(root->c_str()), std::free);
    if (resolved) real.Map(drive, resolved.get());
    if (rules != DriveRules::kBridgeCall) continue;
    struct stat status {};
    if (!resolved || host::FStatAt(AT_FDCWD, resolved.get(), &status, 0) != 0 || !S_ISDIR(status.st_mode))
      real.Unmap(drive);
  }
  return real;
}

// The host directory of a directory text, from memory or resolved once and
// then remembered; valid until the memory next changes.
const std::string& HostDirectoryOf(DosDisk& disk, std::string_view dos_directory) {
  PathMemory& memory = disk.memory();
  if (const std::string* remembered = memory.RememberedDirectory(dos_directory)) return *remembered;
  memory.RememberDirectory(dos_directory, Resolve(disk, dos_directory, Wildcards::kRefused, NameOrigin::kFound).path);
  return *memory.RememberedDirectory(dos_directory);
}

// Nothing when the directory has gone since it was remembered.
std::optional<HostPath> LookUpIn(PathMemory& memory, const std::string& directory, std::string_view name) {
  if (const std::optional<std::string_view> host_name = memory.RememberedHostName(directory, name)) {
    return HostPath{JoinHost(directory, *host_name), true};
  }
  const Entry entry = LookUp(nullptr, directory, name);
  if (entry.directory_missing) return std::nullopt;
  if (!entry.found) return HostPath{JoinHost(directory, UpperAscii(name)), false};
  return HostPath{JoinHost(directory, entry.name), true};
}

std::optional<HostPath> TryResolveIn(const DriveMap& drives, std::string_view host_cwd, std::string_view dos_path,
                                     Wildcards last_component, PathMemory* memory,
                                     NameOrigin origin = NameOrigin::kSpecified) {
  const DosPath path = ParseDosPath(dos_path);
  if (origin == NameOrigin::kSpecified) CheckNames(path, last_component);
  Start at = StartOf(path, drives, host_cwd);
  at.memory = memory;
  if (path.components.empty()) return HostPath{HostDirectory(at), true};
  const std::size_t directories = path.components.size() - (path.ends_with_separator ? 0 : 1);
  for (std::size_t i = 0; i < directories; ++i) {
    if (!StepInto(at, path.components[i])) return std::nullopt;
  }
  if (path.ends_with_separator) return HostPath{HostDirectory(at), true};
  return ResolveLast(at, path.components.back(), last_component);
}

}  // namespace

const std::string& DosDisk::WorkingDirectory() {
  if (!working_directory_) working_directory_ = ReadHostWorkingDirectory();
  return *working_directory_;
}

std::string ReadHostWorkingDirectory() {
  const std::unique_ptr<char, void (*)(void*)> cwd(host::GetCwd(), std::free);
  if (!cwd) throw DosFailure(DosErrorFromErrno(errno), DosOperation::kCurrentDirectory, errno);
  return cwd.get();
}

DriveMap DrivesFromEnvironment(const std::vector<std::string>& environment, DriveRules rules) {
  return WithRealRoots(DriveMap::FromEnvironment(environment, rules), rules);
}

HostPath Resolve(DosDisk& disk, std::string_view dos_path, Wildcards last_component, NameOrigin origin) {
  std::optional<HostPath> path =
      TryResolveIn(disk.drives(), disk.WorkingDirectory(), dos_path, last_component, &disk.memory(), origin);
  if (!path) Fail(DosError::kPathNotFound);
  return std::move(*path);
}

HostPath ResolveRemembered(DosDisk& disk, std::string_view dos_path) {
  const DirectoryAndName parts = SplitAtLastSeparator(dos_path);
  if (parts.name.empty() || parts.name == "." || parts.name == "..") {
    return Resolve(disk, dos_path, Wildcards::kRefused, NameOrigin::kFound);
  }
  const std::string& directory = HostDirectoryOf(disk, parts.directory);
  // A name the last search reported is opened whatever DOS refuses in a
  // name given to the program (DOSBox opens `TREE+A.GIF`); any other is
  // refused as given.
  if (IsRefusedDosName(parts.name, Wildcards::kRefused) && !disk.memory().RememberedHostName(directory, parts.name)) {
    Fail(DosError::kBadFileName);
  }
  if (std::optional<HostPath> found = LookUpIn(disk.memory(), directory, parts.name)) return std::move(*found);
  // The directory remembered has gone or changed: look again from the top.
  disk.memory().ForgetDirectory(parts.directory);
  return Resolve(disk, dos_path, Wildcards::kRefused, NameOrigin::kFound);
}

std::optional<HostPath> ResolveIfDirectoriesExist(DosDisk& disk, std::string_view dos_path, Wildcards last_component) {
  return TryResolveIn(disk.drives(), disk.WorkingDirectory(), dos_path, last_component, &disk.memory());
}

std::optional<HostPath> TryResolveDosPath(const DriveMap& drives, std::string_view host_cwd, std::string_view dos_path,
                                          Wildcards last_component) {
  return TryResolveIn(drives, host_cwd, dos_path, last_component, nullptr);
}

HostPath ResolveDosPath(const DriveMap& drives, std::string_view host_cwd, std::string_view dos_path,
                        Wildcards last_component) {
  std::optional<HostPath> path = TryResolveDosPath(drives, host_cwd, dos_path, last_component);
  if (!path) Fail(DosError::kPathNotFound);
  return std::move(*path);
}

}  // namespace kaplor::platform
