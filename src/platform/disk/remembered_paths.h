// What the host layer remembers of the directories it has just read, so that
// opening the names a directory search reported needs no second look at the
// disk.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::platform {

// A name DOS sees and the host entry it reaches.
struct RememberedName {
  std::string dos_name;
  std::string host_name;
};

// One complete search of one directory.
struct SearchedDirectory {
  std::string dos_directory;   // the directory as the search spelt it
  std::string host_directory;  // what it resolved to
  // For each name the search could report, the host entry a resolution of
  // it would find; each DOS name once. A name costs two short texts and no
  // hash node: a directory may hold tens of thousands.
  std::vector<RememberedName> names;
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
  // which must be upper-cased to be found, was not among its names.
  const std::string* RememberedHostName(std::string_view host_directory, std::string_view name);

 private:
  std::map<std::string, std::string, std::less<>> directories_;  // DOS text -> host directory
  std::optional<SearchedDirectory> last_search_;
  // Just after the entries found last: a listing opens its names in the
  // order they are kept here, its read-ahead a few names further on.
  std::array<std::size_t, 2> next_names_{};
};

}  // namespace kaplor::platform
