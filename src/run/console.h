// The screens of the run: the start-up screen, the calling syntax, the
// closing lines and the error report.
#pragma once

#include "platform/console/pc_console.h"
#include "platform/dos/dos_error.h"

namespace kaplor::run {

// Clears the screen and shows the banner; leaves bright white on black.
void ShowBanner(platform::PcConsole& console);

// The calling syntax, shown after "Bogus command-line.  Terminating.".
void ShowUsage(platform::PcConsole& console);

// Light grey on black, "That's all, folks!" between empty lines.
void ShowClosingLines(platform::PcConsole& console);

// The error line, "Hit any key to return to system" and a wait for a key
// when both standard streams are the console. Changes no colour.
void ShowErrorReport(platform::PcConsole& console, const platform::DosFailure& failure);

// "File not found in module KAPLOR   at address 0003:0035".
std::string ErrorReportLine(const platform::DosFailure& failure);

}  // namespace kaplor::run
