#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/pc_console.h"
#include "platform/disk/dos_file_services.h"
#include "platform/dos/dos_error.h"
#include "platform/host.h"
#include "platform/system/environment.h"
#include "platform/system/process.h"
#include "run/command_tail.h"
#include "run/console.h"
#include "run/run_ends.h"
#include "run/run_modes.h"

namespace {

// A DOS command tail holds the arguments from `first` on, joined by one
// blank each.
std::string RawCommandTail(int argc, char** argv, int first) {
  std::string tail;
  for (int i = first; i < argc; ++i) {
    if (i > first) tail.push_back(' ');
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
    // Standard error first: the screen's report may wait for a key.
    kaplor::platform::WriteDiagnostic(kaplor::platform::FailureDiagnostic(failure));
  } catch (...) {
    // Without memory for the line the screen's report still comes.
  }
  try {
    kaplor::run::ShowErrorReport(console, failure);
  } catch (...) {
    // The screen could not take the report; the exit status still tells.
  }
  return 255;
}

// --help and --version, answered before the host takes the terminal: no
// banner, no stale work file removed. Over the bridge the tail is DOS's and
// the board's program answers it. The exit status when the word was
// answered.
std::optional<int> AnswerHostWord(const std::string& raw_tail) {
  using namespace kaplor;
  switch (run::FindHostWord(raw_tail)) {
    case run::HostWord::kNone: return std::nullopt;
    case run::HostWord::kHelp: return platform::WriteAnswer(run::HelpText());
    case run::HostWord::kVersion: return platform::WriteAnswer(run::VersionText());
    case run::HostWord::kValueRefused:
      platform::WriteDiagnostic("option '" + raw_tail.substr(0, raw_tail.find('=')) +
                                "' takes no value (kaplor --help)");
      return 2;
  }
  return std::nullopt;
}

// A run that ends by itself: 1 when an import failed, else 0.
int EndStatus(const kaplor::run::RunState& state) { return state.imports.failed > 0 ? 1 : 0; }

// The closing line of a run that nobody watches (standard error a log, not
// a terminal): when it started, what it was and did, how long it took and
// how it ended.
void WriteRunSummary(const kaplor::run::RunState& state, std::time_t started,
                     std::chrono::steady_clock::time_point clock_start, int status) noexcept {
  try {
    if (kaplor::platform::DiagnosticsOnTerminal()) return;
    using std::to_string;
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_start).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", elapsed);
    std::string mode = state.mode_name.empty() ? "-" : state.mode_name;
    if (mode == "A=") mode += to_string(state.AreaNumber);
    kaplor::platform::WriteDiagnostic(
        kaplor::platform::LocalTimeText(started) + " " + mode + ": " + to_string(state.areas_taken) + " areas taken, " +
        to_string(state.pictures_found) + " pictures found, " + to_string(state.pictures_described) + " described, " +
        to_string(state.imports.run) + " imports run, " + to_string(state.imports.failed) + " failed, " + seconds +
        ", exit status " + to_string(status));
  } catch (...) {
    // Without memory for it the run ends without its closing line.
  }
}

int RunModes(kaplor::platform::Host& host, kaplor::platform::DosFileServices& files, kaplor::run::RunState& state,
             const std::string& raw_tail) {
  using namespace kaplor;
  run::RunContext context{host, files, state};
  try {
    platform::EnterCallerDirectory(host);
    run::Run(context, raw_tail);
  } catch (const run::RunEnd&) {
    return EndStatus(state);
  } catch (const platform::EndOfInput&) {
    return EndStatus(state);
  } catch (const platform::DosFailure& failure) {
    return ReportFailure(*host.console, files, failure);
  } catch (const std::bad_alloc&) {
    return ReportFailure(*host.console, files,
                         platform::DosFailure(platform::DosError::kOutOfMemory, platform::DosOperation::kMemory));
  }
}

int RunProgram(int argc, char** argv) {
  using namespace kaplor;
  const std::time_t started = std::time(nullptr);
  const auto clock_start = std::chrono::steady_clock::now();
  platform::PrepareProcess();
  std::vector<std::string> environment = platform::ReadEnvironment();
  // On the host's own command line a first argument "--" says that no word
  // of the host's follows: the rest is the board's tail as it stands. Over
  // the bridge the tail is DOS's, taken whole.
  const bool on_host = !platform::FindEnvEntry(environment, "KAPLOR_BRIDGE_FD=");
  const bool words_ended = on_host && argc > 1 && std::string_view(argv[1]) == "--";
  const std::string raw_tail = RawCommandTail(argc, argv, words_ended ? 2 : 1);
  if (on_host && !words_ended) {
    if (const std::optional<int> status = AnswerHostWord(raw_tail)) return *status;
  }
  platform::Host host(std::move(environment));
  platform::DosFileServices& files = *host.files;
  run::RunState state;
  const int status = RunModes(host, files, state, raw_tail);
  // Over the bridge the run is DOS's, and the bridge keeps its own log.
  if (!host.channel) WriteRunSummary(state, started, clock_start, status);
  return status;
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
