/*
 * Describes the pictures of file areas into a work file and hands that listing to the import. The
 * data passes between the steps in run.state: AreaNumber selects the record, the record gives the
 * directories, and the scan leaves MaxLineWidth for ImportArea, so the steps have to run in that
 * order. SingleFileMode goes the other way and finds the area from the picture's directory. The
 * modes end through EndRun or FinishRun, and the code behind an EndRun relies on its not coming
 * back.
 */
#include "run/catalogue_modes.h"

#include <algorithm>

#include "bbs/file_area_catalogue.h"
#include "bbs/node_identity.h"
#include "output/import_hand_off.h"
#include "output/listing_writer.h"
#include "pictures/directory_listing.h"
#include "platform/console/pc_keys.h"
#include "run/area_number.h"
#include "run/current_directory.h"
#include "run/file_path_split.h"
#include "run/run_ends.h"

namespace kaplor::run {

namespace {

void OpenAreaCatalogue(RunContext& run, bbs::FileAreaCatalogue& catalogue) {
  if (!catalogue.IsPresent()) {
    platform::PcConsole& console = run.console();
    console.PrintLine("");
    console.PrintLine("Unable to locate FILEAREA.DAT.");
    console.PrintLine("Execute this program from the main WC subdirectory.");
    EndRun();
  }
  catalogue.Open();
  // Kept in run.state because the modes take their upper bound for AreaNumber from it.
  run.state.AreaCount = catalogue.AreaCount();
}

// An abort takes effect between areas, never inside an area's scan or import.
void PollAbortKey(RunContext& run) {
  // An interrupt noted while an import ran also arrives through this poll, as Ctrl+C, and so stops
  // the run before the next area.
  const std::string key = run.console().PollKey();
  if (key.size() == 1 && (key.front() == platform::kEscKey || key.front() == platform::kCtrlCKey)) {
    run.console().PrintLine("");
    run.console().PrintLine("Aborted from keyboard!");
    EndRun();
  }
}

output::ListingWriter WorkFileWriter(RunContext& run) {
  return output::ListingWriter(run.console(), run.files, run.plan(), output::ListingTarget::kWorkFile,
                               bbs::WorkFileName(run.state.NodeId));
}

// The area's directories into the work file, as one listing: its widest
// line is counted over all of them.
void ScanAreaDirectories(RunContext& run) {
  const bbs::FileAreaRecord& record = run.state.area_record;
  // The width below is a running maximum, so without this reset a wide line of an earlier area
  // would count for this one.
  run.state.MaxLineWidth = 0;
  ++run.state.areas_taken;
  const int described_before = run.state.pictures_described;
  output::ListingWriter writer = WorkFileWriter(run);
  for (int k = 1; k <= 4; ++k) {
    const std::string directory = bbs::AreaPath(record, k);
    if (directory.empty()) continue;
    // The pattern is joined on without a separator, so the path must already end in one.
    const pictures::FileList names = pictures::CollectFiles(run.files, directory + "*.GIF");
    if (names.empty()) continue;
    run.state.pictures_found += static_cast<int>(names.size());
    run.state.MaxLineWidth = std::max(run.state.MaxLineWidth, writer.ProcessFiles(directory, names));
    // DescribedCount covers the writer's whole life, so it is added to the count from before the
    // area, not to the current one. With 10 before, and 3 and then 2 pictures described in two
    // directories, the total goes to 13 and then 15.
    run.state.pictures_described = described_before + writer.DescribedCount();
  }
}

// The area's record is read at its turn, once, and kept for the area.
void ReadArea(RunContext& run, bbs::FileAreaCatalogue& catalogue) {
  // AreaNumber must be set and within the catalogue before this call; the heading, the active test
  // and the scan then use the kept copy.
  run.state.area_record = catalogue.ReadAreaRecord(run.state.AreaNumber);
}

void DescribeArea(RunContext& run) {
  run.console().PrintLine(bbs::AreaHeading(run.state.AreaNumber, run.state.area_record));
  ScanAreaDirectories(run);
}

// False is what OneAreaMode reports as no descriptions found; the other modes ignore the result.
bool ImportArea(RunContext& run, std::string_view switches) {
  return output::ImportListing(run.host,
                               {.node_id = run.state.NodeId,
                                .area_number = run.state.AreaNumber,
                                .max_line_width = run.state.MaxLineWidth,
                                .switches = switches},
                               &run.state.imports);
}

}  // namespace

void AllAreasMode(RunContext& run) {
  bbs::FileAreaCatalogue catalogue(run.files);
  OpenAreaCatalogue(run, catalogue);
  const std::int16_t bound = run.state.AreaCount;
  // The counter is an int because a 16-bit one could not step past a bound of 32767 to end the
  // loop.
  for (int n = 1; n <= bound; ++n) {
    run.state.AreaNumber = static_cast<std::int16_t>(n);
    PollAbortKey(run);
    ReadArea(run, catalogue);
    if (!bbs::IsActive(run.state.area_record)) continue;
    DescribeArea(run);
    ImportArea(run, output::kAreaImportSwitches);
  }
  FinishRun(run.console());
}

void OneAreaMode(RunContext& run, std::string_view area_text) {
  platform::PcConsole& console = run.console();
  run.state.AreaNumber = RoundToArea(ReadNumber(area_text));
  // Text without a number reads as 0 and ends here, as does "A=0.5", which rounds to 0. This comes
  // before the catalogue is looked for, so FILEAREA.DAT need not exist for it.
  if (run.state.AreaNumber < 1) {
    console.PrintLine("");
    console.PrintLine("Nothing to do.  Terminating.");
    EndRun();
  }
  bbs::FileAreaCatalogue catalogue(run.files);
  OpenAreaCatalogue(run, catalogue);
  if (run.state.AreaNumber > run.state.AreaCount) {
    console.PrintLine("Specified file area is greater than the number of file areas available.");
    EndRun();
  }
  ReadArea(run, catalogue);
  if (!bbs::IsActive(run.state.area_record)) {
    console.PrintLine("This area is not active.");
    EndRun();
  }
  DescribeArea(run);
  if (!ImportArea(run, output::kAreaImportSwitches)) {
    console.PrintLine("");
    console.PrintLine("Nothing done.  No descriptions found");
  }
  FinishRun(console);
}

void SingleFileMode(RunContext& run, std::string_view picture_path) {
  // The callback is passed unevaluated, so the current directory is looked up only if the path has
  // no backslash.
  const SplitPath path = SplitFilePath(picture_path, [&run] { return CurrentDirectoryText(run.files); });
  bbs::FileAreaCatalogue catalogue(run.files);
  OpenAreaCatalogue(run, catalogue);
  run.state.AreaNumber = catalogue.FindAreaByDirectory(path.directory);
  // Zero stands for no match, as area numbers start at 1.
  if (run.state.AreaNumber == 0) {
    run.console().PrintLine("");
    run.console().PrintLine("Unable to locate matching file area.  Terminating.");
    EndRun();
  }
  const pictures::FileList names = pictures::CollectFiles(run.files, path.directory + path.file_name);
  // A picture that is not there gets no message and no import; the run just finishes.
  if (!names.empty()) {
    output::ListingWriter writer = WorkFileWriter(run);
    run.state.pictures_found += static_cast<int>(names.size());
    run.state.MaxLineWidth = writer.ProcessFiles(path.directory, names);
    run.state.pictures_described += writer.DescribedCount();
    ImportArea(run, output::kFileImportSwitches);
  }
  FinishRun(run.console());
}

}  // namespace kaplor::run
