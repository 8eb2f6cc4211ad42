// The two ways a run ends normally: both leave exit status 0.
#pragma once

#include "platform/console/pc_console.h"

namespace kaplor::run {

// Thrown to end the run; the entry closes every file and exits with 0.
struct RunEnd {};

// The closing lines, then the end of the run.
[[noreturn]] void FinishRun(platform::PcConsole& console);

// Ends the run at once, printing nothing and changing no colour.
[[noreturn]] void EndRun();

}  // namespace kaplor::run
