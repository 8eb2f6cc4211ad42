// Only TRULY host-independent code: the command processor of this host as a
// CommandProcessor, over the path resolution and the start of the child.
#include "platform/command_processor.h"
#include "platform/dos_error.h"

namespace kaplor::platform {
namespace {

class HostCommandProcessor final : public CommandProcessor {
 public:
  explicit HostCommandProcessor(DosDisk& disk) : disk_(disk) {}
  void Run(std::string_view comspec, std::string_view command) override {
    RunCommandProcessor(HostPath(comspec), command);
  }

 private:
  std::string HostPath(std::string_view comspec) {
    try {
      return CommandProcessorPath(disk_, comspec);
    } catch (const DosFailure&) {
      // A COMSPEC that names no reachable file names no program to start.
      throw DosFailure(DosError::kIllegalFunctionCall, DosOperation::kRunProgram);
    }
  }

  DosDisk& disk_;
};

}  // namespace

std::unique_ptr<CommandProcessor> OpenHostCommandProcessor(DosDisk& disk) {
  return std::make_unique<HostCommandProcessor>(disk);
}

}  // namespace kaplor::platform
