// The command line of kaplor-bridge: the nodes' lines (TCP ports of their
// DOSBoxes, terminal devices, or standard input and output) and,
// optionally, the kaplor to run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kaplor::bridge {

struct BridgeOptions {
  std::vector<std::uint16_t> ports;   // one per node, each once
  std::vector<std::string> devices;   // --device PATH: one per node, each once
  bool stdio = false;                 // --stdio: standard input and output are a node's line
  std::optional<std::string> kaplor;  // --kaplor PATH
};

// What the command line asks for besides serving: --help (-h) or
// --version (-V), wherever they stand.
enum class BridgeRequest { kServe, kHelp, kVersion };

struct ParsedOptions {
  std::optional<BridgeOptions> options;
  std::string problem;  // what is wrong, when there are no options and no request
  BridgeRequest request = BridgeRequest::kServe;
};

// The arguments after the program's name.
ParsedOptions ParseBridgeOptions(const std::vector<std::string>& args);

constexpr const char* kBridgeUsage =
    "usage: kaplor-bridge [--kaplor PATH] [--device PATH]... [--stdio] [PORT...] (at least one line)";

// What --help and --version write on standard output.
std::string BridgeHelpText();
std::string BridgeVersionText();

}  // namespace kaplor::bridge
