/*
 * Prints the run's fixed screens line by line on the console it is given. The banner, the usage
 * and the closing lines set the colours they need, and the error report prints in whatever colours
 * are current. The usage switches the foreground only and so relies on the black background that
 * the banner has set. The closing lines put both colours back, so they come last in a run that
 * ends normally.
 */
#include "run/console.h"

#include <cstdio>
#include <string>

namespace kaplor::run {

namespace {

using platform::kBlack;
using platform::kBrightWhite;
using platform::kLightCyan;
using platform::kLightGreen;
using platform::kLightGrey;
using platform::kYellow;

// The usage lines keep their columns: the star in column 4, the program's
// name in 6 to 11, the command word from 14, the description from 34.
constexpr const char* kUsageLines[] = {
    "   * KAPLOR  all                 Reads FILEAREA.DAT and processes all areas.",
    "   * KAPLOR  drv:\\path\\file.ext  SCANFILE.BAT mode - scans a single file.",
    "   * KAPLOR  A=10                Processes a single FILEAREA (10 in this case).",
    "     KAPLOR  CDROM               Allows user to specify an output file for later",
    "                                 processing by MSI's WCFILE.EXE.",
};

// The module field of the error report is the program's name in eight
// columns.
constexpr const char* kModuleName = "KAPLOR  ";

}  // namespace

void ShowBanner(platform::PcConsole& console) {
  console.SetColour(kLightGrey, kBlack);
  console.ClearScreen();
  // The foreground changes only after the clear, which therefore runs in light grey on black.
  console.SetForeground(kYellow);
  console.PrintLine("");
  console.PrintLine("KAPLOR v1.0, A WildCat 3.5x GIF comment inserter.");
  console.SetForeground(kLightCyan);
  console.PrintLine("");
  console.PrintLine("Takes the comments of GIF pictures into the board's file descriptions.");
  console.PrintLine("Rebuilt for Linux: DOS drives are host directories named by KAPLOR_DRIVE_x.");
  console.PrintLine("");
  console.SetForeground(kBrightWhite);
}

void ShowUsage(platform::PcConsole& console) {
  console.SetForeground(kLightGreen);
  console.PrintLine("");
  console.PrintLine("Calling syntax is as follows: ");
  console.SetForeground(kYellow);
  console.PrintLine("");
  for (const char* line : kUsageLines) console.PrintLine(line);
  console.PrintLine("");
  console.PrintLine(" * (Must be executed from the main WILDCAT subdirectory for this mode to work.)");
}

void ShowClosingLines(platform::PcConsole& console) {
  console.SetColour(kLightGrey, kBlack);
  console.PrintLine("");
  console.PrintLine("That's all, folks!");
  console.PrintLine("");
}

// The number before the colon is the operation, the one behind it the error, each in at least four
// hexadecimal digits: operation 8 with error 53 gives 0008:0035.
std::string ErrorReportLine(const platform::DosFailure& failure) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>(failure.operation()),
                static_cast<unsigned>(failure.error()));
  return std::string(platform::ErrorText(static_cast<int>(failure.error()))) + " in module " + kModuleName +
         " at address " + address;
}

void ShowErrorReport(platform::PcConsole& console, const platform::DosFailure& failure) {
  console.PrintLine("");
  console.PrintLine(ErrorReportLine(failure));
  // The report is already out here; without an interactive console the prompt and the wait are
  // skipped.
  if (!console.IsInteractive()) return;
  console.PrintLine("");
  console.PrintLine("Hit any key to return to system");
  console.WaitForAnyKey();
  console.PrintLine("");
}

}  // namespace kaplor::run
