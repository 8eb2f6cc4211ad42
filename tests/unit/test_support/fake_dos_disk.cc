/*
 * Holds a DOS disk in memory, so that file work can be tested without touching the host's files.
 * Paths are brought to one form by PlaceOf, whose directory and name are what lookups compare. An
 * open binds a numbered slot: reading slots carry a copy of the bytes, appending slots only the
 * name, which each write looks up again. Failures planted by FailOn are thrown when the matching
 * operation meets the matching path, and the log keeps what was opened, read, written and deleted,
 * in order.
 */
#include "test_support/fake_dos_disk.h"

#include <algorithm>
#include <iterator>

#include "platform/dos/dos_name.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_wildcard.h"

namespace kaplor::testing {
namespace {

using platform::DosError;
using platform::DosFailure;
using platform::DosOperation;

// A DOS text file ends at the first Ctrl-Z among its last 128 bytes.
constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kTextEndWindow = 128;

// Being noreturn, it lets callers go on to use a pointer or iterator after the check without
// another branch.
[[noreturn]] void Fail(DosError error, DosOperation operation) { throw DosFailure(error, operation); }

// Directories are compared as text, so "C:\GIFS" and "C:\GIFS\" must end up the same. An empty
// text becomes "\".
std::string WithSeparator(std::string text) {
  if (text.empty() || text.back() != '\\') text.push_back('\\');
  return text;
}

std::size_t TextEnd(const std::string& bytes) {
  // With 200 bytes the window starts at 72: a Ctrl-Z at 50 is ordinary data, one at 100 ends the
  // text. Files of up to 128 bytes are searched from their start.
  const std::size_t window_start = bytes.size() > kTextEndWindow ? bytes.size() - kTextEndWindow : 0;
  const std::size_t at = bytes.find(kCtrlZ, window_start);
  return at == std::string::npos ? bytes.size() : at;
}

}  // namespace

FakeDosDisk::FakeDosDisk(std::string current_directory)
    : current_(WithSeparator(platform::UpperAscii(current_directory))) {
  // Creates the empty directory, so that opening a file there before any Put does not fail with
  // path not found.
  directories_[current_];
}

// Upper-cased, slashes made backslashes, below the current directory where
// the text names no drive or no root. "." and ".." are not known here.
FakeDosDisk::Place FakeDosDisk::PlaceOf(std::string_view dos_path) const {
  std::string text = platform::UpperAscii(dos_path);
  std::replace(text.begin(), text.end(), '/', '\\');
  const platform::DirectoryAndName split = platform::SplitAtLastSeparator(text);
  std::string directory(split.directory);
  // Takes the first two characters as the drive, so the directory given to the constructor must
  // begin with a letter and a colon.
  std::string drive = current_.substr(0, 2);
  if (directory.size() >= 2 && directory[1] == ':') {
    drive = directory.substr(0, 2);
    directory.erase(0, 2);
  }
  if (directory.starts_with('\\')) {
    directory = drive + directory;
  } else if (drive == current_.substr(0, 2)) {
    directory = current_ + directory;
  } else {
    // No current directory is kept for other drives, so "D:X\A" is taken from the root, as D:\X\.
    directory = drive + "\\" + directory;
  }
  return {WithSeparator(directory), std::string(split.name)};
}

// Creates the directory when needed. A file that exists is replaced where it stands, which keeps
// its place in the search order. Nothing is logged, so setting up a disk does not show among the
// changes of a run.
void FakeDosDisk::Put(std::string_view dos_path, std::string_view bytes, Attribute attribute) {
  const Place place = PlaceOf(dos_path);
  Directory& directory = directories_[place.directory];
  if (File* file = Find(place)) {
    *file = {place.name, std::string(bytes), attribute};
    return;
  }
  directory.push_back({place.name, std::string(bytes), attribute});
}

std::ostream& operator<<(std::ostream& out, const FakeDosDisk::Access& access) {
  // Indexed by the value of the kind, so the names must stay in the order of the enumerators.
  static constexpr const char* kNames[] = {"open-read", "read", "read-ahead", "open-append", "write", "delete"};
  out << kNames[static_cast<int>(access.kind)] << ' ' << access.path;
  if (access.kind == FakeDosDisk::Access::Kind::kRead || access.kind == FakeDosDisk::Access::Kind::kReadAhead) {
    out << " @" << access.offset;
  }
  if (access.size != 0) out << " +" << access.size;
  return out;
}

std::vector<FakeDosDisk::Access> FakeDosDisk::Logged(Access::Kind kind) const {
  std::vector<Access> entries;
  std::copy_if(log_.begin(), log_.end(), std::back_inserter(entries),
               [kind](const Access& access) { return access.kind == kind; });
  return entries;
}

std::vector<std::string> FakeDosDisk::PathsChanged() const {
  std::vector<std::string> paths;
  for (const Access& access : log_) {
    // An open for appending counts as a change by itself, because it may create the file or cut
    // its end at a Ctrl-Z.
    const bool changes = access.kind == Access::Kind::kOpenAppend || access.kind == Access::Kind::kWrite ||
                         access.kind == Access::Kind::kDelete;
    // Each path appears once, at the place of its first change.
    if (changes && std::find(paths.begin(), paths.end(), access.path) == paths.end()) paths.push_back(access.path);
  }
  return paths;
}

// Gives a copy of the present bytes for a test to look at, without a log entry or a planted
// failure; nullopt tells a missing file from an empty one.
std::optional<std::string> FakeDosDisk::Read(std::string_view dos_path) const {
  const Place place = PlaceOf(dos_path);
  const auto directory = directories_.find(place.directory);
  if (directory == directories_.end()) return std::nullopt;
  for (const File& file : directory->second) {
    if (file.name == place.name) return file.bytes;
  }
  return std::nullopt;
}

void FakeDosDisk::FailOn(DosOperation operation, std::string_view dos_path, DosError error) {
  // An empty path is kept empty, since PlaceOf would turn it into the current directory. Planting
  // again for the same operation and path replaces the error.
  planted_[{operation, dos_path.empty() ? std::string() : FullPath(PlaceOf(dos_path))}] = error;
}

void FakeDosDisk::ThrowPlanted(DosOperation operation, const Place& place) const {
  // The lookup does not use the failure up: repeating the operation fails again.
  const auto planted = planted_.find({operation, FullPath(place)});
  if (planted != planted_.end()) Fail(planted->second, operation);
}

// The pointer leads to the stored file itself, so changes made through it are changes on the disk.
FakeDosDisk::File* FakeDosDisk::Find(const Place& place) {
  const auto directory = directories_.find(place.directory);
  if (directory == directories_.end()) return nullptr;
  for (File& file : directory->second) {
    if (file.name == place.name) return &file;
  }
  return nullptr;
}

FakeDosDisk::Directory& FakeDosDisk::DirectoryOrFail(const Place& place) {
  // As the host's resolution of the name would fail.
  if (platform::IsRefusedDosName(place.name, platform::Wildcards::kRefused)) {
    Fail(DosError::kBadFileName, DosOperation::kResolvePath);
  }
  const auto directory = directories_.find(place.directory);
  if (directory == directories_.end()) Fail(DosError::kPathNotFound, DosOperation::kResolvePath);
  return directory->second;
}

std::vector<std::string> FakeDosDisk::SearchFiles(std::string_view dos_spec) {
  const Place spec = PlaceOf(dos_spec);
  ThrowPlanted(DosOperation::kSearch, spec);
  // An empty name is let past this check and finds nothing below, instead of being an error.
  if (!spec.name.empty() && platform::IsRefusedDosName(spec.name, platform::Wildcards::kAllowed)) {
    Fail(DosError::kBadFileName, DosOperation::kSearch);
  }
  std::vector<std::string> names;
  const auto directory = directories_.find(spec.directory);
  // A missing directory gives an empty result here, whereas the opens throw for it.
  if (directory == directories_.end() || spec.name.empty() || spec.name.front() == '.') return names;
  for (const File& file : directory->second) {
    // Names come in the order they were put on the disk, not sorted, so a caller that needs an
    // order must sort them.
    if (!file.name.starts_with('.') && platform::MatchesDosPattern(spec.name, file.name)) names.push_back(file.name);
  }
  return names;
}

std::string FakeDosDisk::FindFirstFile(std::string_view dos_spec) {
  const std::vector<std::string> names = SearchFiles(dos_spec);
  return names.empty() ? std::string() : names.front();
}

int FakeDosDisk::LowestFreeSlot() const {
  const auto free = std::find_if(slots_.begin(), slots_.end(), [](const auto& slot) { return !slot.has_value(); });
  // With slots 1 and 3 held this gives 2. With every slot held the search stops at the end, which
  // gives the number after the last.
  return static_cast<int>(free - slots_.begin()) + 1;
}

void FakeDosDisk::CheckFree(int slot, DosOperation operation) const {
  if (slot < 1) Fail(DosError::kBadFileNameOrNumber, operation);
  const auto index = static_cast<std::size_t>(slot - 1);
  // A number beyond the table counts as free, because Bind enlarges the table when needed.
  if (index < slots_.size() && slots_[index]) Fail(DosError::kBadFileNameOrNumber, operation);
}

FakeDosDisk::Slot& FakeDosDisk::SlotOf(int slot, DosOperation operation) {
  // For slot 0 this wraps to a huge value, which is harmless because the test for slot < 1 comes
  // first on the next line.
  const auto index = static_cast<std::size_t>(slot - 1);
  if (slot < 1 || index >= slots_.size() || !slots_[index]) Fail(DosError::kBadFileNameOrNumber, operation);
  return *slots_[index];
}

const FakeDosDisk::Slot& FakeDosDisk::SlotOf(int slot, DosOperation operation) const {
  // Shares the check with the overload above, which only looks the slot up and changes nothing.
  return const_cast<FakeDosDisk*>(this)->SlotOf(slot, operation);
}

void FakeDosDisk::Bind(int slot, Slot bound) {
  const auto index = static_cast<std::size_t>(slot - 1);
  // Binding slot 3 in an empty table leaves 1 and 2 free. The number must be at least 1, which
  // CheckFree has made sure of for both opens.
  if (index >= slots_.size()) slots_.resize(index + 1);
  slots_[index] = std::move(bound);
}

platform::OpenOutcome FakeDosDisk::OpenForReading(int slot, std::string_view dos_path) {
  CheckFree(slot, DosOperation::kOpenRead);
  const Place place = PlaceOf(dos_path);
  ThrowPlanted(DosOperation::kOpenRead, place);
  DirectoryOrFail(place);
  const File* file = Find(place);
  // A missing file is an outcome and not an exception; no slot is taken and nothing is logged.
  if (file == nullptr) return platform::OpenOutcome::kMissing;
  // The bytes are copied, so later writes, deletions or a new Put do not alter what this slot
  // reads or its length.
  Bind(slot, {place.directory, place.name, false, file->bytes});
  log_.push_back({Access::Kind::kOpenRead, FullPath(place)});
  return platform::OpenOutcome::kOpened;
}

std::int64_t FakeDosDisk::Length(int slot) const {
  return static_cast<std::int64_t>(SlotOf(slot, DosOperation::kRead).bytes.size());
}

void FakeDosDisk::ReadAt(int slot, std::int64_t offset, std::span<std::uint8_t> into) {
  const Slot& held = SlotOf(slot, DosOperation::kRead);
  if (held.appending || offset < 0) Fail(DosError::kIllegalFunctionCall, DosOperation::kRead);
  ThrowPlanted(DosOperation::kRead, {held.directory, held.name});
  // Logs the size asked for, even where the file ends sooner.
  log_.push_back({Access::Kind::kRead, held.directory + held.name, offset, static_cast<std::int64_t>(into.size())});
  // Bytes past the end read as zero: four bytes from offset 8 of a ten-byte file give two from the
  // file and two zeros.
  std::fill(into.begin(), into.end(), std::uint8_t{0});
  const auto start = static_cast<std::size_t>(offset);
  if (start >= held.bytes.size()) return;
  const std::size_t count = std::min(into.size(), held.bytes.size() - start);
  std::copy_n(held.bytes.begin() + static_cast<std::ptrdiff_t>(start), count, into.begin());
}

void FakeDosDisk::OpenForAppending(int slot, std::string_view dos_path) {
  CheckFree(slot, DosOperation::kOpenAppend);
  const Place place = PlaceOf(dos_path);
  ThrowPlanted(DosOperation::kOpenAppend, place);
  Directory& directory = DirectoryOrFail(place);
  if (File* file = Find(place)) {
    if (file->attribute == Attribute::kReadOnly) Fail(DosError::kPathFileAccessError, DosOperation::kOpenAppend);
    // "earlier", CR, LF and Ctrl-Z are ten bytes; the file is cut to nine, so that new text
    // follows the line end directly.
    file->bytes.resize(TextEnd(file->bytes));
  } else {
    directory.push_back({place.name, {}, Attribute::kNormal});
  }
  Bind(slot, {place.directory, place.name, true, {}});
  log_.push_back({Access::Kind::kOpenAppend, FullPath(place)});
}

void FakeDosDisk::Write(int slot, std::span<const std::uint8_t> bytes) {
  const Slot& held = SlotOf(slot, DosOperation::kWrite);
  if (!held.appending) Fail(DosError::kPathFileAccessError, DosOperation::kWrite);
  const Place place{held.directory, held.name};
  ThrowPlanted(DosOperation::kWrite, place);
  // A write is done whole or not at all: with 10 bytes left, a write of 12 throws and the 10 stay
  // available. Without a limit set, the space is unbounded.
  if (space_ && bytes.size() > *space_) Fail(DosError::kDiskFull, DosOperation::kWrite);
  File* file = Find(place);
  // The file may have been deleted while the slot was open, since the slot holds only its name.
  if (file == nullptr) Fail(DosError::kDeviceIoError, DosOperation::kWrite);
  file->bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (space_) *space_ -= bytes.size();
  log_.push_back({Access::Kind::kWrite, FullPath(place), 0, static_cast<std::int64_t>(bytes.size())});
}

void FakeDosDisk::Close(int slot) {
  if (slot < 1) Fail(DosError::kBadFileNameOrNumber, DosOperation::kClose);
  const auto index = static_cast<std::size_t>(slot - 1);
  // Closing a slot that is not open does nothing; only a number below 1 is an error.
  if (index >= slots_.size() || !slots_[index]) return;
  // Copied before the slot is cleared, because the planted failure is looked up afterwards.
  const Place place{slots_[index]->directory, slots_[index]->name};
  // The slot is free even when the close fails, as DOS leaves it.
  slots_[index].reset();
  ThrowPlanted(DosOperation::kClose, place);
}

// Bypasses Close, so a failure planted for closing cannot be thrown out of this noexcept method.
void FakeDosDisk::CloseAllQuietly() noexcept { slots_.clear(); }

void FakeDosDisk::DeleteFiles(std::string_view dos_spec) {
  const Place spec = PlaceOf(dos_spec);
  ThrowPlanted(DosOperation::kDelete, spec);
  const std::vector<std::string> names = SearchFiles(dos_spec);
  // DOS reports a deletion that matches nothing as an error, so callers must expect file not
  // found.
  if (names.empty()) Fail(DosError::kFileNotFound, DosOperation::kDelete);
  Directory& directory = directories_[spec.directory];
  const auto named = [&names](const File& file) {
    return std::find(names.begin(), names.end(), file.name) != names.end();
  };
  // All matches are checked before the first is removed: one read-only file among them stops the
  // deletion with every file still there and nothing logged.
  for (const File& file : directory) {
    if (named(file) && file.attribute == Attribute::kReadOnly) {
      Fail(DosError::kPathFileAccessError, DosOperation::kDelete);
    }
  }
  for (const std::string& name : names) log_.push_back({Access::Kind::kDelete, spec.directory + name});
  std::erase_if(directory, named);
}

std::string FakeDosDisk::CurrentDirectory() {
  const auto planted = planted_.find({DosOperation::kCurrentDirectory, std::string()});
  if (planted != planted_.end()) Fail(planted->second, DosOperation::kCurrentDirectory);
  // "C:\" at a root keeps its backslash.
  return current_.size() == 3 ? current_ : current_.substr(0, current_.size() - 1);
}

std::optional<FakeDosDisk::BytesReadAhead> FakeDosDisk::ReadAhead(std::string_view dos_path,
                                                                  std::span<const platform::ReadRange> ranges) {
  const Place place = PlaceOf(dos_path);
  // A reader ahead meets the failures the open and the reads would meet,
  // and leaves the name to its turn.
  if (planted_.count({DosOperation::kOpenRead, FullPath(place)}) != 0 ||
      planted_.count({DosOperation::kRead, FullPath(place)}) != 0) {
    return std::nullopt;
  }
  const File* file = Find(place);
  if (file == nullptr) return std::nullopt;
  const auto length = static_cast<std::int64_t>(file->bytes.size());
  BytesReadAhead read{length, {}};
  for (const platform::ReadRange& range : ranges) {
    // Every stretch has the full size asked for and starts as zeros, so a range reaching past the
    // end is padded just as in ReadAt.
    std::vector<std::uint8_t>& bytes = read.stretches.emplace_back(static_cast<std::size_t>(range.size), 0);
    const std::int64_t start = range.StartIn(length);
    log_.push_back({Access::Kind::kReadAhead, FullPath(place), start, range.size});
    // A negative start leaves the stretch all zeros; otherwise copying stops at the end of the
    // file or of the stretch, whichever comes first.
    for (std::size_t k = 0; start >= 0 && k < bytes.size() && start + static_cast<std::int64_t>(k) < length; ++k) {
      bytes[k] = static_cast<std::uint8_t>(file->bytes[static_cast<std::size_t>(start) + k]);
    }
  }
  return read;
}

}  // namespace kaplor::testing
