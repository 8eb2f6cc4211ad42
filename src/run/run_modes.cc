/*
 * Starts a run and hands it over to the chosen mode. Run fills the shared RunState in order, first
 * the command tail, then the node id, because the choice of mode reads the tail and the removal of
 * a stale listing needs the node. The mode's name is stored before the mode starts, so main's
 * closing line has it however the run ends. Control leaves by exception, not by return.
 */
#include "run/run_modes.h"

#include "bbs/node_identity.h"
#include "run/catalogue_modes.h"
#include "run/command_tail.h"
#include "run/console.h"
#include "run/current_directory.h"
#include "run/run_ends.h"

namespace kaplor::run {

namespace {

[[noreturn]] void ShowCallingSyntax(RunContext& run) {
  platform::PcConsole& console = run.console();
  console.PrintLine("Bogus command-line.  Terminating.");
  console.Beep();
  ShowUsage(console);
  FinishRun(console);
}

const char* ModeName(RunMode mode) {
  switch (mode) {
    case RunMode::kAllAreas: return "ALL";
    case RunMode::kOneArea: return "A=";
    case RunMode::kSingleFile: return "file";
    case RunMode::kCurrentDirectory: return "CDROM";
    case RunMode::kUsage: return "usage";
  }
  return "usage";
}

}  // namespace

void Run(RunContext& run, std::string_view raw_tail) {
  ShowBanner(run.console());
  run.state.CommandTail = BuildCommandTail(raw_tail);
  run.state.NodeId = bbs::ResolveNodeId(run.host.environment);
  const ModeChoice choice = ChooseRunMode(run.state.CommandTail);
  const bool imports = choice.mode != RunMode::kCurrentDirectory && choice.mode != RunMode::kUsage;
  bbs::RemoveStaleWorkFile(run.files, run.state.NodeId, imports);
  run.state.mode_name = ModeName(choice.mode);
  switch (choice.mode) {
    // No case breaks: a mode that returned would fall into the next one, so each has to end the
    // run itself.
    case RunMode::kAllAreas: AllAreasMode(run);
    case RunMode::kOneArea: OneAreaMode(run, choice.argument);
    case RunMode::kSingleFile: SingleFileMode(run, choice.argument);
    case RunMode::kCurrentDirectory: CurrentDirectoryMode(run);
    case RunMode::kUsage: ShowCallingSyntax(run);
  }
  ShowCallingSyntax(run);
}

}  // namespace kaplor::run
