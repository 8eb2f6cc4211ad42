// The command line as the program works with it, and the choice of mode.
#pragma once

#include <string>
#include <string_view>

namespace kaplor::run {

// The raw command tail with leading blanks skipped, cut at the first CR or
// NUL, and a to z upper-cased. Blanks between and after words stay.
std::string BuildCommandTail(std::string_view raw_tail);

enum class RunMode { kAllAreas, kOneArea, kSingleFile, kCurrentDirectory, kUsage };

// The mode and what of the tail it works with: for one area the text behind
// the first "A=", for the single file the whole tail (the picture's path),
// nothing for the others.
struct ModeChoice {
  RunMode mode;
  std::string_view argument;
};

// The first of these that holds: "ALL" exactly; "A=" anywhere; ".GIF"
// anywhere with no "*" and no "?"; "CDROM" exactly; otherwise the usage.
// The argument lies within the tail.
ModeChoice ChooseRunMode(std::string_view command_tail);

}  // namespace kaplor::run
