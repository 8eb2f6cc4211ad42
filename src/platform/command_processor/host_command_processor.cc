// Only TRULY host-independent code: the command processor of this host as a
// CommandProcessor, over the path resolution and the start of the child.
#include "platform/command_processor/command_processor.h"
#include "platform/dos/dos_error.h"

namespace kaplor::platform {
namespace {

class HostCommandProcessor final : public CommandProcessor {
 public:
  explicit HostCommandProcessor(DosDisk& disk) : disk_(disk) {}
  void Run(std::string_view comspec, std::string_view command) override {
    last_failure_.reset();
    const std::string path = HostPath(comspec);
    const std::optional<std::string> end = starter_.Run(path, command);
    if (end) last_failure_ = path + " /C " + std::string(command) + " " + *end;
  }
  std::optional<std::string> LastFailure() const override { return last_failure_; }

 private:
  std::string HostPath(std::string_view comspec) {
    try {
      return CommandProcessorPath(disk_, comspec);
    } catch (const DosFailure&) {
      // A COMSPEC that names no reachable file names no program to start.
      DosFailure failure(DosError::kIllegalFunctionCall, DosOperation::kRunProgram);
      failure.NameMissing("COMSPEC " + std::string(comspec) + " names no file on the mapped drives");
      throw failure;
    }
  }

  DosDisk& disk_;
  CommandProcessorStarter starter_;
  std::optional<std::string> last_failure_;
};

}  // namespace

std::unique_ptr<CommandProcessor> OpenHostCommandProcessor(DosDisk& disk) {
  return std::make_unique<HostCommandProcessor>(disk);
}

}  // namespace kaplor::platform
