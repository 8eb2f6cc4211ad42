#include "output/import_hand_off.h"

#include "bbs/node_identity.h"
#include "platform/command_processor.h"
#include "platform/dos_error.h"
#include "platform/dos_files.h"
#include "platform/environment.h"

namespace kaplor::output {

namespace {

// Hands the console back to the terminal's normal mode while the child runs,
// and takes up the key mode again on every way out.
class KeyModeSuspension {
 public:
  explicit KeyModeSuspension(platform::PcConsole& console) : console_(console) { console_.SuspendKeyMode(); }
  ~KeyModeSuspension() { console_.ResumeKeyMode(); }
  KeyModeSuspension(const KeyModeSuspension&) = delete;
  KeyModeSuspension& operator=(const KeyModeSuspension&) = delete;

 private:
  platform::PcConsole& console_;
};

[[noreturn]] void ThrowIllegalFunctionCall() {
  throw platform::DosFailure(platform::DosError::kIllegalFunctionCall, platform::DosOperation::kRunProgram);
}

std::string NamedCommandProcessor() {
  const std::string name = CommandProcessorName();
  // Only a missing COMSPEC means the default; an empty one names no program.
  if (name.empty()) ThrowIllegalFunctionCall();
  return name;
}

}  // namespace

std::string ImportCommand(std::string_view node_id, std::int16_t area_number, std::int16_t max_line_width,
                          std::string_view switches) {
  std::string command = "WCFILE /D:" + bbs::WorkFileName(node_id);
  command += " /A:" + std::to_string(area_number);
  command += " /P:1,12,15," + std::to_string(max_line_width);
  command += switches;
  return command;
}

std::string CommandProcessorName() {
  const std::optional<std::string_view> value = bbs::FindEnvEntry(platform::EnvironmentEntries(), "COMSPEC=");
  return value ? std::string(*value) : "\\COMMAND.COM";
}

bool ImportListing(platform::PcConsole& console, platform::CommandProcessor& processor, std::string_view node_id,
                   std::int16_t area_number, std::int16_t max_line_width, std::string_view switches) {
  if (!bbs::WorkFileExists(node_id)) return false;
  const std::string command = ImportCommand(node_id, area_number, max_line_width, switches);
  if (command.size() > kImportCommandLimit) ThrowIllegalFunctionCall();
  const std::string program = NamedCommandProcessor();
  {
    KeyModeSuspension suspension(console);
    processor.Run(program, command);
  }
  platform::DeleteFiles(bbs::WorkFileName(node_id));
  return true;
}

}  // namespace kaplor::output
