// The run modes: every area, one area, one uploaded picture, or the current
// directory into a file the operator names. None returns.
#pragma once

#include "platform/command_processor.h"
#include "platform/dos_files.h"
#include "platform/pc_console.h"
#include "run/run_state.h"

namespace kaplor::run {

struct RunContext {
  platform::PcConsole& console;
  platform::FileTable& files;
  RunState& state;
  platform::CommandProcessor& processor;
};

// Start-up and the chosen mode, to the run's end.
[[noreturn]] void Run(RunContext& run, std::string_view raw_tail);

[[noreturn]] void AllAreasMode(RunContext& run);
[[noreturn]] void OneAreaMode(RunContext& run);
[[noreturn]] void SingleFileMode(RunContext& run);
[[noreturn]] void CurrentDirectoryMode(RunContext& run);

}  // namespace kaplor::run
