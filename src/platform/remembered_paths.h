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

// One complete search of one directory.
struct SearchedDirectory {
  std::string dos_directory;   // the directory as the search spelt it
  std::string host_directory;  // what it resolved to
  // For each name the search could report, the host entry a resolution of
  // the name upper-cased would find, as ChooseSpellings picks it; sorted by
  // the upper-cased names. A name costs one text, not two and a hash node:
  // a directory may hold tens of thousands.
  std::vector<std::string> host_names;
};

// The host spellings of the entries of one directory, in directory order,
// cut down to one per name upper-cased: the spelling that is the name
// upper-cased when there is one, else the first met. Sorted by the names
// upper-cased, bytes as unsigned values.
std::vector<std::string> ChooseSpellings(std::vector<std::string> spellings);

// What the host layer remembers of one run's directories: the host
// directory of each directory text resolved, and the entries of the last
// complete search. A directory may hold tens of thousands of names, so only
// one search is kept at a time.
class PathMemory {
 public:
  // Replaces what the last complete search saw.
  void RememberSearch(SearchedDirectory searched);
  // Forgets the last complete search only, before a new one is read, so
  // that two directories' names are never held at once.
  void ForgetSearch();

  const std::string* RememberedDirectory(std::string_view dos_directory) const;
  void RememberDirectory(std::string_view dos_directory, std::string host_directory);
  void ForgetDirectory(std::string_view dos_directory);
  // The remembered host spelling of `name` in `host_directory`; nothing when
  // that directory was not the last searched, or the name, which must be
  // upper-cased to be found, was not among its entries.
  const std::string* RememberedHostName(std::string_view host_directory, std::string_view name);

 private:
  std::map<std::string, std::string, std::less<>> directories_;  // DOS text -> host directory
  std::optional<SearchedDirectory> last_search_;
  // Just after the entries found last: a listing opens its names in the
  // order they are kept here, its read-ahead a few names further on.
  std::array<std::size_t, 2> next_names_{};
};

}  // namespace kaplor::platform
