/*
 * Runs the board's import program on a node's work file and then clears the file away.
 * ImportListing checks the command's length and the command processor's name first, while the
 * console is still in key mode, and suspends that mode for the run alone. An exception leaves
 * before the deletion; a failure that LastFailure reports is counted and written out instead, and
 * the deletion follows.
 */
#include "output/import_hand_off.h"

#include "bbs/node_identity.h"
#include "platform/command_processor/command_processor.h"
#include "platform/dos/dos_error.h"
#include "platform/system/environment.h"
#include "platform/system/process.h"

namespace kaplor::output {

namespace {

// Hands the console back to the terminal's normal mode while the child runs,
// and takes up the key mode again on every way out.
class KeyModeSuspension {
 public:
  explicit KeyModeSuspension(platform::PcConsole& console) : console_(console) { console_.SuspendKeyMode(); }
  ~KeyModeSuspension() { console_.ResumeKeyMode(); }
  // A copy would resume key mode a second time when it is destroyed.
  KeyModeSuspension(const KeyModeSuspension&) = delete;
  KeyModeSuspension& operator=(const KeyModeSuspension&) = delete;

 private:
  platform::PcConsole& console_;
};

std::string NamedCommandProcessor(const std::vector<std::string>& environment) {
  std::string name = CommandProcessorName(environment);
  // Only a missing COMSPEC means the default; an empty one names no program.
  if (name.empty()) {
    platform::DosFailure failure(platform::DosError::kIllegalFunctionCall, platform::DosOperation::kRunProgram);
    failure.NameMissing("COMSPEC is set but empty");
    throw failure;
  }
  return name;
}

}  // namespace

std::string ImportCommand(const ImportRequest& request) {
  std::string command = "WCFILE /D:" + bbs::WorkFileName(request.node_id);
  command += " /A:" + std::to_string(request.area_number);
  command += " /P:1,12,15," + std::to_string(request.max_line_width);
  command += request.switches;
  return command;
}

std::string CommandProcessorName(const std::vector<std::string>& environment) {
  const std::optional<std::string_view> value = platform::FindEnvEntry(environment, "COMSPEC=");
  return value ? std::string(*value) : "\\COMMAND.COM";
}

bool ImportListing(platform::Host& host, const ImportRequest& request, ImportTally* tally) {
  if (!bbs::WorkFileExists(*host.files, request.node_id)) return false;
  const std::string command = ImportCommand(request);
  if (command.size() > kImportCommandLimit) {
    platform::DosFailure failure(platform::DosError::kIllegalFunctionCall, platform::DosOperation::kRunProgram);
    failure.NameMissing("the command " + command + " is longer than DOS allows (124 characters)");
    throw failure;
  }
  const std::string program = NamedCommandProcessor(host.environment);
  {
    // The inner block ends the suspension before the outcome is looked at, so a diagnostic is
    // written with key mode already resumed.
    KeyModeSuspension suspension(*host.console);
    host.processor->Run(program, command);
  }
  const std::optional<std::string> failure = host.processor->LastFailure();
  if (tally != nullptr) {
    // A failed import counts here too: three imports with one failure give run 3 and failed 1.
    ++tally->run;
    if (failure) ++tally->failed;
  }
  if (failure) platform::WriteDiagnostic("area " + std::to_string(request.area_number) + ": " + *failure);
  // The listing is written by appending, so lines left here would go into the next import from the
  // same work file.
  host.files->DeleteFiles(bbs::WorkFileName(request.node_id));
  return true;
}

}  // namespace kaplor::output
