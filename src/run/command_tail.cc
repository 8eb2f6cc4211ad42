/*
 * Turns the raw command line into a mode and its argument, and supplies the texts for the host's
 * own words. BuildCommandTail has to come before ChooseRunMode, which compares with capitals only.
 * FindHostWord works on the raw tail instead, where case and blanks still count.
 */
#include "run/command_tail.h"

#include "kaplor_version.h"
#include "platform/dos/dos_name.h"
#include "platform/system/process.h"

namespace kaplor::run {

std::string BuildCommandTail(std::string_view raw_tail) {
  const std::size_t start = raw_tail.find_first_not_of(' ');
  // A tail that is empty or all blanks becomes empty text, which ChooseRunMode answers with the
  // usage.
  if (start == std::string_view::npos) return {};
  std::string_view tail = raw_tail.substr(start);
  // The length is given because a view made from the literal alone would end at the NUL and look
  // for CR only.
  const std::size_t end = tail.find_first_of(std::string_view("\r\0", 2));
  return platform::UpperAscii(tail.substr(0, end));
}

// The order of the tests decides mixed tails: "C:\A=1.GIF" is taken as one area with the argument
// "1.GIF", not as a picture. The exact words allow no trailing blank, so "ALL " shows the usage.
// The argument is a view, so the caller must keep the tail alive while using it.
ModeChoice ChooseRunMode(std::string_view command_tail) {
  auto contains = [command_tail](std::string_view text) { return command_tail.find(text) != std::string_view::npos; };
  if (command_tail == "ALL") return {RunMode::kAllAreas, {}};
  if (const std::size_t area = command_tail.find("A="); area != std::string_view::npos) {
    // Skips the two characters of "A="; nothing behind them gives an empty argument, which later
    // reads as area 0.
    return {RunMode::kOneArea, command_tail.substr(area + 2)};
  }
  if (contains(".GIF") && !contains("*") && !contains("?")) return {RunMode::kSingleFile, command_tail};
  if (command_tail == "CDROM") return {RunMode::kCurrentDirectory, {}};
  return {RunMode::kUsage, {}};
}

HostWord FindHostWord(std::string_view raw_tail) {
  if (raw_tail == "--help" || raw_tail == "-h") return HostWord::kHelp;
  if (raw_tail == "--version" || raw_tail == "-V") return HostWord::kVersion;
  // The equals sign alone is enough, so "--help=" with nothing behind it is refused too.
  if (raw_tail.starts_with("--help=") || raw_tail.starts_with("--version=")) return HostWord::kValueRefused;
  return HostWord::kNone;
}

// The modes listed here repeat the tests in ChooseRunMode by hand, so a change to one needs the
// other changed.
std::string HelpText() {
  return "Usage: kaplor all | a=NUMBER | 'DRIVE:\\PATH\\FILE.GIF' | cdrom\n"
         "       kaplor --help | --version\n"
         "Describes the GIF pictures of a WildCat 3.5x board from their comments and\n"
         "hands the descriptions to the board's WCFILE.\n"
         "\n"
         "  all              every active area of FILEAREA.DAT (run in the board's main\n"
         "                   directory, where FILEAREA.DAT lies)\n"
         "  a=NUMBER         that area only\n"
         "  'C:\\WC\\GIFS\\PIC.GIF'\n"
         "                   the one uploaded picture, as SCANFILE.BAT gives it\n"
         "  cdrom            the pictures of the current directory, into a file named\n"
         "                   at the prompt, for a later import\n"
         "  -h, --help       this text\n"
         "  -V, --version    the version\n"
         "Letters may be typed in any case. Anything else shows the board's calling\n"
         "syntax.\n"
         "\n"
         "Environment:\n"
         "  KAPLOR_DRIVE_A ... KAPLOR_DRIVE_Z\n"
         "                   the host directory of that DOS drive (C: is / unless set;\n"
         "                   another drive unset is unavailable)\n"
         "  WCNODEID         the board node; the listing is KAPLOR.<node> (KAPLOR.TMP)\n"
         "  COMSPEC          the command processor that runs WCFILE: a host path when\n"
         "                   it starts with /, else a DOS path (\\COMMAND.COM unset)\n"
         "  NO_COLOR         not empty: no colours on the terminal\n"
         "  TERM             dumb: no colours and no cursor movement\n"
         "\n"
         "See kaplor(1).\n";
}

std::string VersionText() {
  return std::string("kaplor ") + kVersion +
         "\n"
         "Copyright 2026 the kaplor authors. MIT licence: see " +
         platform::CopyrightFile() + ".\n";
}

}  // namespace kaplor::run
