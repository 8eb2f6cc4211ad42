// Only TRULY host-independent code: the bridge's arguments.
#include "bridge/bridge_options.h"

#include <algorithm>
#include <charconv>

#include "kaplor_version.h"
#include "platform/system/process.h"

namespace kaplor::bridge {
namespace {

std::optional<std::uint16_t> Port(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

ParsedOptions Problem(std::string text) { return {std::nullopt, std::move(text)}; }

}  // namespace

ParsedOptions ParseBridgeOptions(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--kaplor")
      ++i;  // its path is a path, whatever it reads
    else if (args[i] == "--help" || args[i] == "-h")
      return {std::nullopt, {}, BridgeRequest::kHelp};
    else if (args[i] == "--version" || args[i] == "-V")
      return {std::nullopt, {}, BridgeRequest::kVersion};
  }
  BridgeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--kaplor") {
      if (i + 1 == args.size() || args[i + 1].empty()) return Problem("--kaplor needs a path");
      options.kaplor = args[++i];
      continue;
    }
    if (arg == "--device") {
      if (i + 1 == args.size() || args[i + 1].empty()) return Problem("--device needs a path");
      const std::string& device = args[++i];
      if (std::find(options.devices.begin(), options.devices.end(), device) != options.devices.end())
        return Problem("device given twice: " + device);
      options.devices.push_back(device);
      continue;
    }
    if (arg == "--stdio") {
      options.stdio = true;
      continue;
    }
    const std::optional<std::uint16_t> port = Port(arg);
    if (!port) return Problem("not a TCP port: " + arg);
    if (std::find(options.ports.begin(), options.ports.end(), *port) != options.ports.end())
      return Problem("port given twice: " + arg);
    options.ports.push_back(*port);
  }
  if (options.ports.empty() && options.devices.empty() && !options.stdio)
    return Problem("no port, --device or --stdio given");
  return {std::move(options), {}};
}

std::string BridgeHelpText() {
  return std::string(kBridgeUsage) +
         "\n"
         "       kaplor-bridge --help | --version\n"
         "Runs kaplor on the host for KAPLOR.COM in the board's DOSBoxes: connects to\n"
         "127.0.0.1 on each PORT, the TCP port of one node's DOSBox serial line\n"
         "(serial2=nullmodem port:PORT transparent:1), and serves the calls made there.\n"
         "\n"
         "  --kaplor PATH    the kaplor to run (the one beside kaplor-bridge by default)\n"
         "  --device PATH    a terminal device as one node's line (a serial port, or a\n"
         "                   pseudo-terminal of DOSBox's directserial), raw at 115200 8N1\n"
         "  --stdio          standard input and output as one node's line, for an\n"
         "                   emulator that runs the bridge on its COM port\n"
         "  -h, --help       this text\n"
         "  -V, --version    the version\n"
         "\n"
         "Environment, handed on to each kaplor run:\n"
         "  KAPLOR_DRIVE_A ... KAPLOR_DRIVE_Z\n"
         "                   the host directory of that DOS drive, as DOSBox mounts it;\n"
         "                   at least one is needed\n"
         "  NO_COLOR         not empty: no colours on the DOS screen\n"
         "WCNODEID and COMSPEC come from the calling DOS; nothing else of DOS's passes.\n"
         "\n"
         "See kaplor-bridge(1).\n";
}

std::string BridgeVersionText() {
  return std::string("kaplor-bridge ") + kVersion +
         "\n"
         "Copyright 2026 the kaplor authors. MIT licence: see " +
         platform::CopyrightFile() + ".\n";
}

}  // namespace kaplor::bridge
