// The command line of kaplor-bridge: the TCP ports of the nodes' DOSBoxes
// and, optionally, the kaplor to run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kaplor::bridge {

struct BridgeOptions {
  std::vector<std::uint16_t> ports;   // one per node, each once
  std::optional<std::string> kaplor;  // --kaplor PATH
};

struct ParsedOptions {
  std::optional<BridgeOptions> options;
  std::string problem;  // what is wrong, when there are no options
};

// The arguments after the program's name.
ParsedOptions ParseBridgeOptions(const std::vector<std::string>& args);

constexpr const char* kBridgeUsage = "usage: kaplor-bridge [--kaplor PATH] PORT [PORT...]";

}  // namespace kaplor::bridge
