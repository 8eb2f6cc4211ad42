// The start of a run and the choice of its mode, carried out to its end.
#pragma once

#include <string_view>

#include "platform/disk/dos_file_services.h"
#include "platform/disk/planned_reads.h"
#include "platform/host.h"
#include "run/run_state.h"

namespace kaplor::run {

struct RunContext {
  platform::Host& host;
  platform::DosFileServices& files;  // the host's, *host.files
  RunState& state;
  platform::PcConsole& console() { return *host.console; }
  platform::PlannedReads& plan() { return *host.plan; }
};

// Start-up and the chosen mode, to the run's end. Never returns.
[[noreturn]] void Run(RunContext& run, std::string_view raw_tail);

}  // namespace kaplor::run
