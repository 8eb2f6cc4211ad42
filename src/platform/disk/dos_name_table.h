// The DOS names of the entries of one host directory, as the board's DOS
// (DOSBox 0.74 with the drive mounted) shows them, with no system call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::platform {

// Built from one read of a directory: every entry's host name (files,
// directories, hidden names and names DOS refuses alike, "." and ".." left
// out) in the order the host directory gave them. That order decides the
// numbers of the short names, as it does for DOSBox, which reads the
// directory the same way.
//
// A host name that is a valid DOS 8.3 name not yet taken in the directory
// keeps its name, upper-cased. Any other (too long, blanks, more than one
// dot, a leading dot, an extension longer than three, a case twin of an
// earlier entry) gets a short name: the name upper-cased with blanks taken
// out, cut to what fits before "~" and a number (6 characters for 1 to 9,
// 5 for 10 to 99, ...), then the first three characters of the extension
// after the last dot. The number is one more than that of a generated name
// found to share the start, found the way DOSBox looks for it; that search
// can miss, so two entries may show the same name, as they do in DOSBox.
class DosNameTable {
 public:
  explicit DosNameTable(std::vector<std::string> host_names);

  std::size_t size() const { return host_names_.size(); }
  const std::string& HostName(std::size_t entry) const { return host_names_[entry]; }
  // The name DOSBox's DIR lists for the entry (upper case, no dot without
  // an extension except where DOSBox keeps one).
  const std::string& DosName(std::size_t entry) const { return dos_names_[entry]; }

  // The entry DOS reaches by a name (already upper-cased, as DOS hands it
  // on; a trailing dot is no part of it); for a name two entries show, the
  // one DOSBox opens.
  std::optional<std::size_t> Find(std::string_view dos_name) const;

  // Whether DOS can see the entry by its name: it is the entry its name
  // reaches, and its name does not end in a dot (DOSBox never lists those
  // on their own).
  bool Reachable(std::size_t entry) const;

 private:
  std::vector<std::string> host_names_;
  std::vector<std::string> dos_names_;
  static constexpr std::size_t kDot = static_cast<std::size_t>(-1);
  static constexpr std::size_t kDotDot = static_cast<std::size_t>(-2);
  std::string_view SortedName(std::size_t entry) const;

  // Entries (and kDot, kDotDot) by DOS name, as DOSBox keeps them.
  std::vector<std::size_t> sorted_;
};

}  // namespace kaplor::platform
