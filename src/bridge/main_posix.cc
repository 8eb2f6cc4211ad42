// kaplor-bridge: serves the calls of KAPLOR.COM from the board's DOSBoxes,
// one thread per node's line. It only ever connects to the loopback (or
// opens the terminal devices it is given, or makes pseudo-terminals of its
// own) and only ever starts kaplor. SIGTERM and SIGINT are taken by a watch thread, and every
// node tells its DOS in mid-call before the bridge ends.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_log.h"
#include "bridge/bridge_options.h"
#include "bridge/bridge_stop.h"
#include "bridge/drive_watch.h"
#include "bridge/kaplor_environment.h"
#include "bridge/line_owner.h"
#include "bridge/node_link.h"
#include "bridge/own_terminal.h"

extern char** environ;

namespace {

using namespace kaplor::bridge;

// EX_CONFIG: the settings must change before a start can succeed, and the
// unit does not start it again for it.
constexpr int kNoDriveStatus = 78;

// The program named kaplor in the directory of this executable.
std::string KaplorBesideBridge() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "kaplor";
  std::string path(self, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "kaplor";
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

// With --stdio standard output is the line: an emulator that gives the
// bridge the line as standard error too (one terminal for all three) must
// not get the bridge's messages among its frames, so they go nowhere.
void KeepMessagesOffTheLine() {
  struct stat out {};
  struct stat err {};
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return;
  if (out.st_dev != err.st_dev || out.st_ino != err.st_ino) return;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, STDERR_FILENO);
  close(null);
}

// Standard streams closed at start would otherwise be taken by sockets.
void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
}

// Writes the text on standard output and closes it, as GNU's close_stdout
// does: a full disk or a closed pipe is told on standard error, and the
// status is 1 then.
int WriteOut(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (written == text.size() && close(STDOUT_FILENO) == 0) return 0;
  Log(std::string("write error: ") + std::strerror(errno));
  return 1;
}

// The uids that --dosbox-user names, or nothing when one names no user
// (said on standard error).
std::optional<std::vector<std::uint32_t>> DosboxUids(const std::vector<std::string>& users) {
  std::vector<std::uint32_t> uids;
  for (const std::string& user : users) {
    const std::optional<std::uint32_t> uid = ResolveUser(user);
    if (!uid) {
      Log("--dosbox-user " + Printable(user) + ": no such user; not started");
      return std::nullopt;
    }
    uids.push_back(*uid);
  }
  return uids;
}

// The bridge's own pseudo-terminals, one per --pty, or nothing when one
// cannot be made (said on standard error; the links made before it are
// taken away).
bool MakeOwnTerminals(const std::vector<std::string>& links, std::deque<OwnTerminal>& terminals) {
  for (const std::string& link : links) {
    const OwnTerminal& terminal = terminals.emplace_back(link);
    if (terminal.Problem().empty()) continue;
    Log("--pty " + Printable(link) + ": " + terminal.Problem() + "; not started");
    for (const OwnTerminal& made : terminals) made.RemoveLink();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  OpenMissingStandardStreams();
  const ParsedOptions parsed = ParseBridgeOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.request != BridgeRequest::kServe)
    return WriteOut(parsed.request == BridgeRequest::kHelp ? BridgeHelpText() : BridgeVersionText());
  if (!parsed.options) {
    Log(parsed.problem);
    Log(kBridgeUsage);
    return 2;
  }
  const std::optional<std::vector<std::uint32_t>> dosbox_uids = DosboxUids(parsed.options->dosbox_users);
  if (!dosbox_uids) return 2;
  if (parsed.options->stdio) KeepMessagesOffTheLine();
  BridgeSettings settings{parsed.options->kaplor.value_or(KaplorBesideBridge()), OwnEnvironment()};
  if (!SomeDriveNamesADirectory(settings.environment)) {
    Log("no KAPLOR_DRIVE_A to KAPLOR_DRIVE_Z names a directory: DOS callers would have no drive; not started");
    return kNoDriveStatus;
  }
  if (access(settings.kaplor.c_str(), X_OK) != 0) {
    Log("cannot run " + settings.kaplor);
    return 1;
  }
  // A node whose DOSBox went away must not end the bridge of the others.
  signal(SIGPIPE, SIG_IGN);
  // Before any thread starts, so that only the watch takes a stop; and
  // before the links are made, so that a stop meanwhile still takes them
  // away.
  HoldStopSignals();
  std::deque<OwnTerminal> terminals;
  if (!MakeOwnTerminals(parsed.options->ptys, terminals)) return 1;
  std::thread([] {
    AwaitStopSignal();
    Log("stopping");
  }).detach();
  std::vector<std::thread> nodes;
  for (const std::uint16_t port : parsed.options->ports)
    nodes.emplace_back(ServeNode, port, std::cref(settings), std::cref(*dosbox_uids));
  for (const std::string& device : parsed.options->devices)
    nodes.emplace_back(ServeDevice, std::cref(device), std::cref(settings));
  for (const OwnTerminal& terminal : terminals) nodes.emplace_back(ServePty, std::cref(terminal), std::cref(settings));
  if (parsed.options->stdio) nodes.emplace_back(ServeStandardStreams, std::cref(settings));
  // Nodes end only when the bridge stops, but for standard input and
  // output, whose end is the emulator's.
  for (std::thread& node : nodes) node.join();
  for (const OwnTerminal& terminal : terminals) terminal.RemoveLink();
  if (Stopping()) EndBySignal(StopSignal());
  return 0;
}
