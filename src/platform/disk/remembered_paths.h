// What the host layer remembers of the directories it has just read, so that
// opening the names a directory search reported needs no second look at the
// disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_name_table.h"

namespace kaplor::platform {

// Names DOS sees with the host entry each reaches, every text kept once in
// one block: a directory may hold a hundred thousand, and a pair of strings
// of their own would cost three times the bytes of the names.
class RememberedNames {
 public:
  RememberedNames() = default;
  // Room for `count` names of `text_bytes` bytes in all, DOS and host names
  // together, so that a large directory is not copied as it grows.
  void Reserve(std::size_t count, std::size_t text_bytes);
  void Add(std::string_view dos_name, std::string_view host_name);

  std::size_t size() const { return entries_.size(); }
  std::string_view DosName(std::size_t at) const;
  std::string_view HostName(std::size_t at) const;
  // Into the order of their DOS names.
  void Sort();

 private:
  struct Entry {
    std::uint32_t start = 0;  // of the DOS name, the host name just after it
    std::uint16_t dos_size = 0;
    std::uint16_t host_size = 0;
  };
  std::string text_;
  std::vector<Entry> entries_;
};

// One complete search of one directory.
struct SearchedDirectory {
  std::string dos_directory;   // the directory as the search spelt it
  std::string host_directory;  // what it resolved to
  // For each name the search could report, the host entry a resolution of
  // it would find; each DOS name once.
  RememberedNames names;
};

// What a host directory was when its names were read. Every change to its
// entries (a name made, removed or renamed, in or out) gives it a new
// change time, which no one can set by hand; a directory put in its place
// has another identity.
struct DirectoryStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const DirectoryStamp&) const = default;
};

// What the host layer remembers of one run's directories: the host
// directory of each directory text resolved, and the entries of the last
// complete search. A directory may hold tens of thousands of names, so only
// one search is kept at a time.
class PathMemory {
 public:
  // Replaces what the last complete search saw (its names in any order).
  void RememberSearch(SearchedDirectory searched);
  // Forgets the last complete search only, before a new one is read, so
  // that two directories' names are never held at once.
  void ForgetSearch();

  const std::string* RememberedDirectory(std::string_view dos_directory) const;
  void RememberDirectory(std::string_view dos_directory, std::string host_directory);
  void ForgetDirectory(std::string_view dos_directory);
  // The remembered host name of the DOS name `name` in `host_directory`;
  // nothing when that directory was not the last searched, or the name,
  // which must be upper-cased to be found, was not among its names. Valid
  // until the search is next remembered or forgotten.
  std::optional<std::string_view> RememberedHostName(std::string_view host_directory, std::string_view name);

  // The names of a host directory on the way to others (a drive's root,
  // the directory that holds the areas' directories), read once for many
  // areas: the listing read before, while the directory still has the
  // stamp it had then; nothing otherwise. Whoever remembers a listing makes
  // sure that a later change cannot leave the stamp as it was.
  std::shared_ptr<const DosNameTable> RememberedListing(std::string_view host_directory,
                                                        const DirectoryStamp& stamp) const;
  void RememberListing(std::string host_directory, const DirectoryStamp& stamp,
                       std::shared_ptr<const DosNameTable> names);
  // Whether the change times of a device's file system can be trusted so;
  // nothing when not yet known.
  std::optional<bool> StampsTrusted(std::uint64_t device) const;
  void TrustStamps(std::uint64_t device, bool trusted);
  // How long a directory must have stood unchanged before its listing is
  // remembered: longer than the coarsest step of a file system's change
  // times, so that a change after the read never keeps the time it had.
  std::int64_t listing_settle_ns() const { return listing_settle_ns_; }
  void set_listing_settle_ns(std::int64_t ns) { listing_settle_ns_ = ns; }

 private:
  // Some file systems keep times to the second, FAT's to two.
  std::int64_t listing_settle_ns_ = 3'000'000'000;
  struct Listing {
    DirectoryStamp stamp;
    std::shared_ptr<const DosNameTable> names;
  };
  std::map<std::string, Listing, std::less<>> listings_;  // host directory -> its names
  std::map<std::uint64_t, bool> trusted_devices_;

  std::map<std::string, std::string, std::less<>> directories_;  // DOS text -> host directory
  std::optional<SearchedDirectory> last_search_;
  // Just after the entries found last: a listing opens its names in the
  // order they are kept here, its read-ahead a few names further on.
  std::array<std::size_t, 2> next_names_{};
};

}  // namespace kaplor::platform
