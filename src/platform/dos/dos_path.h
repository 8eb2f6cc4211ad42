// Splitting DOS paths, with no system call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::platform {

// A DOS path taken apart: "C:\WC\GIFS\PIC.GIF" has drive C, is absolute and
// has the components WC, GIFS and PIC.GIF. Backslash and slash both separate;
// two separators in a row count as one. "." and ".." stay as components for
// the resolver, which keeps them inside the drive.
struct DosPath {
  std::optional<char> drive;  // upper case A to Z, when the path names one
  bool absolute = false;      // begins with a separator after the drive
  std::vector<std::string> components;
  bool ends_with_separator = false;
};

DosPath ParseDosPath(std::string_view text);

// A path cut at its last separator, as a directory search cuts its
// specification: "C:\GIFS\" and "PIC.GIF", "C:" and "PIC.GIF", "" and
// "PIC.GIF". Both parts view the text.
struct DirectoryAndName {
  std::string_view directory;
  std::string_view name;
};

DirectoryAndName SplitAtLastSeparator(std::string_view text);

}  // namespace kaplor::platform
