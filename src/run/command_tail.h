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

// The words a Debian user types at any command. They count only as the whole
// raw tail, spelt exactly so ("--HELP" and "--help x" choose a mode as any
// tail does), and only on this host's own console: over the bridge the tail
// is the DOS one, which knows none of them.
// "--help=x" and "--version=x", the long words given a value, which they
// take none of, are refused.
enum class HostWord { kNone, kHelp, kVersion, kValueRefused };
HostWord FindHostWord(std::string_view raw_tail);

// What --help and --version write on standard output: the calling syntax
// and the environment the run reads; the program's name and version.
std::string HelpText();
std::string VersionText();

}  // namespace kaplor::run
