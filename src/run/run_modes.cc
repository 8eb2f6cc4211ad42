#include "run/run_modes.h"

#include "bbs/node_identity.h"
#include "output/listing_writer.h"
#include "pictures/directory_listing.h"
#include "run/command_tail.h"
#include "run/console.h"
#include "run/run_ends.h"

namespace kaplor::run {

namespace {

[[noreturn]] void ShowCallingSyntax(RunContext& run) {
  run.console.PrintLine("Bogus command-line.  Terminating.");
  run.console.Beep();
  ShowUsage(run.console);
  FinishRun(run.console);
}

}  // namespace

void Run(RunContext& run, std::string_view raw_tail) {
  ShowBanner(run.console);
  run.state.CommandTail = BuildCommandTail(raw_tail);
  run.state.NodeId = bbs::ResolveNodeId();
  bbs::RemoveStaleWorkFile(run.state.NodeId);
  switch (ChooseRunMode(run.state.CommandTail)) {
    case RunMode::kAllAreas: AllAreasMode(run);
    case RunMode::kOneArea: OneAreaMode(run);
    case RunMode::kSingleFile: SingleFileMode(run);
    case RunMode::kCurrentDirectory: CurrentDirectoryMode(run);
    case RunMode::kUsage: ShowCallingSyntax(run);
  }
  ShowCallingSyntax(run);
}

void CurrentDirectoryMode(RunContext& run) {
  run.console.PrintLine("");
  run.console.PrintLine("Scanning current directory.");
  run.state.PromptForOutput = true;
  const std::string directory = CurrentDirectoryText();
  run.state.FileList = pictures::CollectFiles("*.GIF");
  if (run.state.FileList.empty()) {
    run.console.PrintLine("No files found to process.");
  } else {
    // One listing, so its widest line is counted from here.
    run.state.MaxLineWidth = 0;
    output::ListingWriter writer(run.console, run.files, output::ListingTarget::kPromptedFile);
    writer.ProcessFiles(directory, run.state.FileList, run.state.MaxLineWidth);
  }
  FinishRun(run.console);
}

}  // namespace kaplor::run
