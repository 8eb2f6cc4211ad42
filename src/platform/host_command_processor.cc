// Only TRULY host-independent code: the command processor of this host as a
// CommandProcessor, over the path resolution and the start of the child.
#include "platform/command_processor.h"
#include "platform/dos_error.h"

namespace kaplor::platform {
namespace {

class HostCommandProcessor final : public CommandProcessor {
 public:
  void Run(std::string_view comspec, std::string_view command) override {
    RunCommandProcessor(HostPath(comspec), command);
  }

 private:
  static std::string HostPath(std::string_view comspec) {
    try {
      return CommandProcessorPath(comspec);
    } catch (const DosFailure&) {
      // A COMSPEC that names no reachable file names no program to start.
      throw DosFailure(DosError::kIllegalFunctionCall, DosOperation::kRunProgram);
    }
  }
};

}  // namespace

std::unique_ptr<CommandProcessor> OpenHostCommandProcessor() { return std::make_unique<HostCommandProcessor>(); }

}  // namespace kaplor::platform
