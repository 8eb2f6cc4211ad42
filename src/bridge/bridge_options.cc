// Only TRULY host-independent code: what the bridge's arguments may be, and
// what it says of itself.
#include "bridge/bridge_options.h"

#include <algorithm>
#include <charconv>

#include "kaplor_version.h"
#include "platform/system/process.h"

namespace kaplor::bridge {
namespace {

bool Holds(const std::vector<std::string>& paths, const std::string& path) {
  // Paths are compared as text, so two spellings of one device count as different.
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The first path of the list that comes again in it.
std::optional<std::string> Repeated(const std::vector<std::string>& paths) {
  for (auto it = paths.begin(); it != paths.end(); ++it) {
    // The search starts after the current entry, which would otherwise match itself. The earliest
    // repeated path is returned: for a, b, b, a that is a.
    if (std::find(std::next(it), paths.end(), *it) != paths.end()) return *it;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> ParsePort(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end must be compared too, or
  // "80x" would pass as 80. Empty text, a sign or a leading blank is an error, while leading zeros
  // are accepted. 65536 parses well but fails the range test, which also makes the cast below
  // lossless.
  if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Gives the first problem found, or the empty text when the options can be served. Repeats within
// one list are looked for before a path shared by two lists, and the choice of lines is judged
// last.
std::string OptionsProblem(const BridgeOptions& options) {
  if (const auto device = Repeated(options.devices)) return "device given twice: " + *device;
  if (const auto link = Repeated(options.ptys)) return "--pty path given twice: " + *link;
  // Going through one list is enough, since a shared path stands in both.
  for (const std::string& link : options.ptys) {
    // The bridge would answer its own terminal.
    if (Holds(options.devices, link)) return "path given to both --device and --pty: " + link;
  }
  // Ports 5000, 5001, 5000 report 5000, found when the first entry meets the third.
  for (auto it = options.ports.begin(); it != options.ports.end(); ++it) {
    if (std::find(std::next(it), options.ports.end(), *it) != options.ports.end())
      return "port given twice: " + std::to_string(*it);
  }
  // Only these three lists count as lines. The kaplor path and the DOSBox users do not, so --stdio
  // together with --kaplor passes.
  const bool other_lines = !options.ports.empty() || !options.devices.empty() || !options.ptys.empty();
  // Standard input and output are the line of an emulator that runs one
  // bridge per node and ends it with the line; other nodes would end with it.
  if (options.stdio && other_lines) return "--stdio serves one node by itself: no port, --device or --pty beside it";
  // Past this test there is either --stdio alone or at least one other line, never both and never
  // none.
  if (!options.stdio && !other_lines) return "no port, --device, --pty or --stdio given";
  return {};
}

// Begins with kBridgeUsage, so a change to the usage line shows here as well; the options
// described below it are separate text and have to be kept in step by hand.
std::string BridgeHelpText() {
  return std::string(kBridgeUsage) +
         "\n"
         "       kaplor-bridge --help | --version\n"
         "Runs kaplor on the host for KAPLOR.COM in the board's DOSBoxes: connects to\n"
         "127.0.0.1 on each PORT, the TCP port of one node's DOSBox serial line\n"
         "(serial2=nullmodem port:PORT transparent:1), and serves the calls made there.\n"
         "\n"
         "  --kaplor PATH    the kaplor to run (the one beside kaplor-bridge by default)\n"
         "  --dosbox-user USER\n"
         "                   a user besides the bridge's own whose DOSBox may answer\n"
         "                   on a PORT (a name or a number)\n"
         "  --device PATH    a terminal device as one node's line (a serial port),\n"
         "                   raw at 115200 8N1; served only while it belongs to root or\n"
         "                   the bridge's user and no other user may write it\n"
         "  --pty PATH       a pseudo-terminal of the bridge's own as one node's line,\n"
         "                   linked at PATH for DOSBox's directserial realport:\n"
         "  --stdio          standard input and output as the one node's line, for an\n"
         "                   emulator that runs the bridge on its COM port; the bridge\n"
         "                   ends with it\n"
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
  // Starting from a std::string makes each + join text; two plain character pointers cannot be
  // added.
  return std::string("kaplor-bridge ") + kVersion +
         "\n"
         "Copyright 2026 the kaplor authors. MIT licence: see " +
         platform::CopyrightFile() + ".\n";
}

}  // namespace kaplor::bridge
