#include <new>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_file_services.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/pc_console.h"
#include "platform/process.h"
#include "run/console.h"
#include "run/run_ends.h"
#include "run/run_modes.h"

namespace {

// A DOS command tail holds the arguments joined by one blank each.
std::string RawCommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail.append(argv[i]);
  }
  return tail;
}

// The error report of a run that is already failing: nothing here may throw
// out of main's handlers, or the process would end before the terminal is
// restored.
int ReportFailure(kaplor::platform::PcConsole& console, kaplor::platform::DosFileServices& files,
                  const kaplor::platform::DosFailure& failure) noexcept {
  files.CloseAllQuietly();
  try {
    kaplor::run::ShowErrorReport(console, failure);
  } catch (...) {
    // The screen could not take the report; the exit status still tells.
  }
  return 255;
}

int RunProgram(int argc, char** argv) {
  using namespace kaplor;
  platform::PrepareProcess();
  platform::Host host(platform::ReadEnvironment());
  platform::DosFileServices& files = *host.files;
  run::RunState state;
  run::RunContext context{host, files, state};
  try {
    platform::EnterCallerDirectory(host);
    run::Run(context, RawCommandTail(argc, argv));
  } catch (const run::RunEnd&) {
    return 0;
  } catch (const platform::EndOfInput&) {
    return 0;
  } catch (const platform::DosFailure& failure) {
    return ReportFailure(*host.console, files, failure);
  } catch (const std::bad_alloc&) {
    return ReportFailure(*host.console, files,
                         platform::DosFailure(platform::DosError::kOutOfMemory, platform::DosOperation::kMemory));
  }
}

}  // namespace

// A broken bridge ends the run wherever it is found, also within the error
// report: nothing is left to show it to.
int main(int argc, char** argv) {
  try {
    return RunProgram(argc, argv);
  } catch (const kaplor::platform::ChannelBroken&) {
    return 255;
  }
}
