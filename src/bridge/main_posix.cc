// kaplor-bridge: serves the calls of KAPLOR.COM from the board's DOSBoxes,
// one thread per node. It only ever connects to the loopback and only ever
// starts kaplor.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_log.h"
#include "bridge/bridge_options.h"
#include "bridge/node_link.h"

extern char** environ;

namespace {

using namespace kaplor::bridge;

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

// Standard streams closed at start would otherwise be taken by sockets.
void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenMissingStandardStreams();
  const ParsedOptions parsed = ParseBridgeOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.request != BridgeRequest::kServe) {
    const std::string text = parsed.request == BridgeRequest::kHelp ? BridgeHelpText() : BridgeVersionText();
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!parsed.options) {
    Log(parsed.problem);
    Log(kBridgeUsage);
    return 2;
  }
  BridgeSettings settings{parsed.options->kaplor.value_or(KaplorBesideBridge()), OwnEnvironment()};
  if (access(settings.kaplor.c_str(), X_OK) != 0) {
    Log("cannot run " + settings.kaplor);
    return 1;
  }
  // A node whose DOSBox went away must not end the bridge of the others.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::thread> nodes;
  for (const std::uint16_t port : parsed.options->ports) nodes.emplace_back(ServeNode, port, std::cref(settings));
  for (std::thread& node : nodes) node.join();
  return 0;
}
