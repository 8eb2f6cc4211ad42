// The command line of kaplor-bridge: the nodes' lines (TCP ports of their
// DOSBoxes, terminal devices, pseudo-terminals of its own, or standard
// input and output), who may own a DOSBox's end of a port, and,
// optionally, the kaplor to run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kaplor::bridge {

struct BridgeOptions {
  std::vector<std::uint16_t> ports;       // one per node, each once
  std::vector<std::string> devices;       // --device PATH: one per node, each once
  std::vector<std::string> ptys;          // --pty PATH: the link to a terminal of the bridge's own, one per node
  std::vector<std::string> dosbox_users;  // --dosbox-user USER: names or numbers, as given
  bool stdio = false;                     // --stdio: standard input and output are the one node's line
  std::optional<std::string> kaplor;      // --kaplor PATH
};

// What the command line asks for besides serving: --help (-h) or
// --version (-V), wherever they stand.
enum class BridgeRequest { kServe, kHelp, kVersion };

struct ParsedOptions {
  std::optional<BridgeOptions> options;
  std::string problem;  // what is wrong, when there are no options and no request
  BridgeRequest request = BridgeRequest::kServe;
};

// The arguments after the program's name, as getopt_long reads them:
// "--opt value" and "--opt=value", options and ports in any order, "--"
// ending the options. Never prints anything.
ParsedOptions ParseBridgeOptions(const std::vector<std::string>& args);

// The set of lines and settings the parsed options make, or what is wrong
// with it: no line at all, a line given twice, --stdio beside other lines.
std::string OptionsProblem(const BridgeOptions& options);

// The TCP port a non-option argument names, 1 to 65535 in decimal digits.
std::optional<std::uint16_t> ParsePort(const std::string& text);

constexpr const char* kBridgeUsage =
    "usage: kaplor-bridge [--kaplor PATH] [--device PATH]... [--pty PATH]... [--dosbox-user USER]... [PORT...] "
    "(at least one line), or [--kaplor PATH] --stdio";

// What --help and --version write on standard output.
std::string BridgeHelpText();
std::string BridgeVersionText();

}  // namespace kaplor::bridge
