/*
 * Lists the GIF files of the DOS current directory and has a listing writer describe them into a
 * file named at the prompt, without an import.
 */
#include "run/current_directory.h"

#include "output/listing_writer.h"
#include "pictures/directory_listing.h"
#include "run/run_ends.h"

namespace kaplor::run {

std::string CurrentDirectoryText(platform::DosFileServices& files) { return files.CurrentDirectory() + "\\"; }

void CurrentDirectoryMode(RunContext& run) {
  platform::PcConsole& console = run.console();
  console.PrintLine("");
  console.PrintLine("Scanning current directory.");
  const std::string directory = CurrentDirectoryText(run.files);
  // Collected before a writer exists, so a directory without pictures finishes with a message and
  // no prompting writer is made.
  const pictures::FileList names = pictures::CollectFiles(run.files, "*.GIF");
  if (names.empty()) {
    console.PrintLine("No files found to process.");
  } else {
    output::ListingWriter writer(console, run.files, run.plan(), output::ListingTarget::kPromptedFile);
    run.state.pictures_found += static_cast<int>(names.size());
    run.state.MaxLineWidth = writer.ProcessFiles(directory, names);
    run.state.pictures_described += writer.DescribedCount();
  }
  FinishRun(console);
}

}  // namespace kaplor::run
