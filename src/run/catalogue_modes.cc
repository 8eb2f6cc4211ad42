#include "bbs/file_area_catalogue.h"
#include "bbs/node_identity.h"
#include "output/import_hand_off.h"
#include "output/listing_writer.h"
#include "pictures/directory_listing.h"
#include "run/area_number.h"
#include "run/file_path_split.h"
#include "run/run_ends.h"
#include "run/run_modes.h"

namespace kaplor::run {

namespace {

constexpr char kEsc = 27;
constexpr char kCtrlC = 3;

void OpenAreaCatalogue(RunContext& run, bbs::FileAreaCatalogue& catalogue) {
  if (!bbs::FileAreaCatalogue::IsPresent()) {
    run.console.PrintLine("");
    run.console.PrintLine("Unable to locate FILEAREA.DAT.");
    run.console.PrintLine("Execute this program from the main WC subdirectory.");
    EndRun();
  }
  catalogue.Open();
  run.state.AreaCount = catalogue.AreaCount();
}

// An abort takes effect between areas, never inside an area's scan or import.
void PollAbortKey(RunContext& run) {
  const std::string key = run.console.PollKey();
  if (key.size() == 1 && (key.front() == kEsc || key.front() == kCtrlC)) {
    run.console.PrintLine("");
    run.console.PrintLine("Aborted from keyboard!");
    EndRun();
  }
}

// The area's directories into the work file, as one listing: its widest
// line is counted over all of them.
void ScanAreaDirectories(RunContext& run, const bbs::FileAreaRecord& record) {
  run.state.MaxLineWidth = 0;
  output::ListingWriter writer(run.console, run.files, output::ListingTarget::kWorkFile);
  for (int k = 1; k <= 4; ++k) {
    const std::string directory = bbs::AreaPath(record, k);
    if (directory.empty()) continue;
    run.state.FileList = pictures::CollectFiles(directory + "*.GIF");
    if (!run.state.FileList.empty()) writer.ProcessFiles(directory, run.state.FileList, run.state.MaxLineWidth);
  }
}

void DescribeArea(RunContext& run, const bbs::FileAreaRecord& record) {
  run.console.PrintLine(bbs::AreaHeading(run.state.AreaNumber, record));
  ScanAreaDirectories(run, record);
  run.state.NodeId = bbs::ResolveNodeId();
}

bool ImportArea(RunContext& run, std::string_view switches) {
  return output::ImportListing(run.console, run.processor, run.state.NodeId, run.state.AreaNumber,
                               run.state.MaxLineWidth, switches);
}

}  // namespace

void AllAreasMode(RunContext& run) {
  bbs::FileAreaCatalogue catalogue(run.files);
  OpenAreaCatalogue(run, catalogue);
  const std::int16_t bound = run.state.AreaCount;
  for (int n = 1; n <= bound; ++n) {
    run.state.AreaNumber = static_cast<std::int16_t>(n);
    PollAbortKey(run);
    const bbs::FileAreaRecord record = catalogue.ReadAreaRecord(run.state.AreaNumber);
    if (!bbs::IsActive(record)) continue;
    DescribeArea(run, record);
    ImportArea(run, output::kAreaImportSwitches);
  }
  FinishRun(run.console);
}

void OneAreaMode(RunContext& run) {
  const std::string_view tail = run.state.CommandTail;
  run.state.AreaNumber = RoundToArea(ReadNumber(tail.substr(tail.find("A=") + 2)));
  if (run.state.AreaNumber < 1) {
    run.console.PrintLine("");
    run.console.PrintLine("Nothing to do.  Terminating.");
    EndRun();
  }
  bbs::FileAreaCatalogue catalogue(run.files);
  OpenAreaCatalogue(run, catalogue);
  if (run.state.AreaNumber > run.state.AreaCount) {
    run.console.PrintLine("Specified file area is greater than the number of file areas available.");
    EndRun();
  }
  const bbs::FileAreaRecord record = catalogue.ReadAreaRecord(run.state.AreaNumber);
  if (!bbs::IsActive(record)) {
    run.console.PrintLine("This area is not active.");
    EndRun();
  }
  DescribeArea(run, record);
  if (!ImportArea(run, output::kAreaImportSwitches)) {
    run.console.PrintLine("");
    run.console.PrintLine("Nothing done.  No descriptions found");
  }
  FinishRun(run.console);
}

void SingleFileMode(RunContext& run) {
  const SplitPath path = SplitFilePath(run.state.CommandTail, CurrentDirectoryText());
  bbs::FileAreaCatalogue catalogue(run.files);
  OpenAreaCatalogue(run, catalogue);
  run.state.AreaNumber = catalogue.FindAreaByDirectory(path.directory);
  if (run.state.AreaNumber == 0) {
    run.console.PrintLine("");
    run.console.PrintLine("Unable to locate matching file area.  Terminating.");
    EndRun();
  }
  run.state.FileList = pictures::CollectFiles(path.directory + path.file_name);
  if (!run.state.FileList.empty()) {
    run.state.MaxLineWidth = 0;
    output::ListingWriter writer(run.console, run.files, output::ListingTarget::kWorkFile);
    writer.ProcessFiles(path.directory, run.state.FileList, run.state.MaxLineWidth);
    run.state.NodeId = bbs::ResolveNodeId();
    ImportArea(run, output::kFileImportSwitches);
  }
  FinishRun(run.console);
}

}  // namespace kaplor::run
