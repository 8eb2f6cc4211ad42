#include "run/run_ends.h"

#include "platform/drives.h"
#include "run/console.h"

namespace kaplor::run {

void FinishRun(platform::PcConsole& console) {
  ShowClosingLines(console);
  EndRun();
}

void EndRun() { throw RunEnd{}; }

std::string CurrentDirectoryText() {
  return platform::CurrentDirectoryText(platform::ActiveDrives(), platform::HostWorkingDirectory()) + "\\";
}

}  // namespace kaplor::run
