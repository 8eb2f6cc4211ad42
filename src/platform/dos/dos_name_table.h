// The DOS names of the entries of one host directory, as the board's DOS
// (DOSBox 0.74 with the drive mounted) shows them, with no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::platform {

// Host names in the order a read of a directory gives them, all in one
// block: a directory may hold a hundred thousand, and a string of its own
// for each costs three times its bytes.
class HostNameList {
 public:
  void Add(std::string_view name) {
    text_ += name;
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  }
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t at) const {
    const std::uint32_t start = at == 0 ? 0 : ends_[at - 1];
    return std::string_view(text_).substr(start, ends_[at] - start);
  }

 private:
  friend class DosNameTable;
  std::string text_;
  std::vector<std::uint32_t> ends_;
};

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
  explicit DosNameTable(HostNameList host_names);
  explicit DosNameTable(const std::vector<std::string>& host_names);

  std::size_t size() const { return entries_.size(); }
  std::string_view HostName(std::size_t entry) const {
    return std::string_view(text_).substr(entries_[entry].host_start, entries_[entry].host_size);
  }
  // The name DOSBox's DIR lists for the entry (upper case, no dot without
  // an extension except where DOSBox keeps one).
  std::string_view DosName(std::size_t entry) const {
    return std::string_view(text_).substr(entries_[entry].dos_start, entries_[entry].dos_size);
  }

  // The entry DOS reaches by a name (already upper-cased, as DOS hands it
  // on; a trailing dot is no part of it); for a name two entries show, the
  // one DOSBox opens.
  std::optional<std::size_t> Find(std::string_view dos_name) const;

  // Whether DOS can see and open the entry by its name: it is the entry
  // its name reaches, its name does not end in a dot (DOSBox never lists
  // those on their own) and holds no byte DOSBox refuses to open
  // (IsOpenableDosName).
  bool Reachable(std::size_t entry) const { return reachable_[entry]; }

  // Calls visit(entry) for every entry in the order of their DOS names,
  // entries showing one name in directory order.
  template <typename Visit>
  void VisitInNameOrder(Visit visit) const {
    for (const std::uint32_t entry : sorted_) {
      if (entry != kDot && entry != kDotDot) visit(static_cast<std::size_t>(entry));
    }
  }

 private:
  // Every host name, then every DOS name, in one block: a directory may
  // hold a hundred thousand entries, and a string of its own for each name
  // costs over twice its bytes.
  struct Entry {
    std::uint32_t host_start = 0;
    std::uint32_t dos_start = 0;
    std::uint16_t host_size = 0;  // a host name has at most 255 bytes
    std::uint16_t dos_size = 0;
  };
  std::string text_;
  std::vector<Entry> entries_;
  static constexpr std::uint32_t kDot = static_cast<std::uint32_t>(-1);
  static constexpr std::uint32_t kDotDot = static_cast<std::uint32_t>(-2);
  std::string_view SortedName(std::size_t entry) const;

  // Entries (and kDot, kDotDot) by DOS name, as DOSBox keeps them.
  std::vector<std::uint32_t> sorted_;
  // Whether each entry is Reachable: a directory search asks for every one.
  std::vector<bool> reachable_;
  void MakeDosNames();
  void FindReachable();
};

}  // namespace kaplor::platform
