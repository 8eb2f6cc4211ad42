// Only TRULY host-independent code: the choice of the host from the
// environment, and the caller's directory resolved through the drive map.
#include "platform/host.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/bridge_end/bridge_host.h"
#include "platform/disk/drives.h"
#include "platform/disk/working_directory.h"
#include "platform/read_ahead/host_file_services.h"
#include "platform/system/environment.h"

namespace kaplor::platform {
namespace {

// A small decimal number, or `otherwise` for anything else.
int Number(std::string_view text, int otherwise) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value >= 0 ? value : otherwise;
}

bool IsDosDirectory(std::string_view text) {
  return text.size() >= 3 && text[0] >= 'A' && text[0] <= 'Z' && text[1] == ':' && text[2] == '\\';
}

// A call from the board's DOS is told by its channel; its drives are the
// bridge's alone.
DriveRules RulesOfTheCaller(const std::vector<std::string>& environment) {
  return FindEnvEntry(environment, "KAPLOR_BRIDGE_FD=") ? DriveRules::kBridgeCall : DriveRules::kShell;
}

}  // namespace

Colours ColoursWanted(const std::vector<std::string>& environment) {
  const std::optional<std::string_view> no_color = FindEnvEntry(environment, "NO_COLOR=");
  return no_color && !no_color->empty() ? Colours::kLeftOut : Colours::kShown;
}

Host::Host(std::vector<std::string> environment_entries)
    : environment(std::move(environment_entries)),
      disk(DrivesFromEnvironment(environment, RulesOfTheCaller(environment))) {
  read_ahead::HostFiles host_files = read_ahead::OpenHostFiles(disk);
  files = std::move(host_files.files);
  plan = std::move(host_files.plan);
  const Colours colours = ColoursWanted(environment);
  const std::optional<std::string_view> descriptor = FindEnvEntry(environment, "KAPLOR_BRIDGE_FD=");
  if (!descriptor) {
    console = OpenPcConsole(colours);
    processor = OpenHostCommandProcessor(disk);
    return;
  }
  channel = OpenBridgeChannel(Number(*descriptor, -1));
  const int flags = Number(FindEnvEntry(environment, "KAPLOR_BRIDGE_CONSOLE=").value_or(""), 0);
  console = OpenBridgeConsole(*channel, flags, colours);
  processor = OpenBridgeCommandProcessor(*channel);
}

Host::Host(std::vector<std::string> environment_entries, std::unique_ptr<DosFileServices> file_services,
           std::unique_ptr<PcConsole> pc_console, std::unique_ptr<CommandProcessor> command_processor)
    : environment(std::move(environment_entries)),
      disk(DriveMap{}, "/"),
      console(std::move(pc_console)),
      processor(std::move(command_processor)),
      files(std::move(file_services)),
      plan(std::make_unique<InTurnReads>(*files)) {}

void EnterCallerDirectory(Host& host) {
  if (!host.channel) return;
  const std::string_view directory = FindEnvEntry(host.environment, "KAPLOR_DOS_DIRECTORY=").value_or("");
  if (!IsDosDirectory(directory)) throw DosFailure(DosError::kPathNotFound, DosOperation::kCurrentDirectory);
  // An absolute path with its drive starts at the drive's root: no working
  // directory is consulted (nor read, which would fix it too early).
  const HostPath path = ResolveDosPath(host.disk.drives(), "/", directory);
  if (!path.exists) throw DosFailure(DosError::kPathNotFound, DosOperation::kCurrentDirectory);
  EnterHostDirectory(host.disk.drives(), path.path);
}

}  // namespace kaplor::platform
