// Only TRULY host-independent code: the bridge's arguments.
#include "bridge/bridge_options.h"

#include <algorithm>
#include <charconv>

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

}  // namespace kaplor::bridge
