// The POSIX side of the bridge's arguments: getopt_long reads them, as
// every GNU program's are read.
#include <getopt.h>

#include <string>
#include <vector>

#include "bridge/bridge_options.h"

namespace kaplor::bridge {
namespace {

enum LongOnly : int { kKaplor = 256, kDevice, kPty, kStdio, kDosboxUser };

constexpr option kLongOptions[] = {
    {"kaplor", required_argument, nullptr, kKaplor},
    {"device", required_argument, nullptr, kDevice},
    {"pty", required_argument, nullptr, kPty},
    {"stdio", no_argument, nullptr, kStdio},
    {"dosbox-user", required_argument, nullptr, kDosboxUser},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Leading ':': a missing argument comes back as ':', apart from an
// unknown option; '+' is not given, so ports may stand among the options.
constexpr const char* kShortOptions = ":hV";

// "--name" of the option that getopt_long stopped at, without "=value".
std::string OptionName(const char* arg) {
  std::string name(arg);
  return name.substr(0, name.find('='));
}

// The long option of the code, as written on the command line.
std::string LongName(int code) {
  for (const option& o : kLongOptions) {
    if (o.val == code) return std::string("--") + o.name;
  }
  return std::string("-") + static_cast<char>(code);
}

std::string MissingArgument(int code) {
  const std::string name = LongName(code);
  return name + (code == kDosboxUser ? " needs a user" : " needs a path");
}

// getopt_long's leftover text of a bad option: an unknown long one (maybe
// an abbreviation of several), or an unknown letter.
std::string UnknownOption(const std::vector<char*>& argv, int index, int letter) {
  // A value given to an option that takes none: "--stdio=1".
  if (letter >= kKaplor) return LongName(letter) + " takes no value";
  if (letter != 0) return std::string("unknown option -") + static_cast<char>(letter);
  const std::string name =
      index > 0 && index <= static_cast<int>(argv.size()) ? OptionName(argv[static_cast<std::size_t>(index - 1)]) : "";
  std::string matches;
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && name.size() > 2 && std::string(o.name).starts_with(name.substr(2)))
      matches += (matches.empty() ? "" : ", ") + std::string("--") + o.name;
  }
  if (matches.find(',') != std::string::npos) return "ambiguous option " + name + " (" + matches + ")";
  return "unknown option " + name;
}

// Puts the value of an option that takes one where it belongs; an empty
// value is as good as none. Gives the problem, or nothing.
std::string TakeValue(int code, const std::string& value, BridgeOptions& options) {
  if (value.empty()) return MissingArgument(code);
  if (code == kKaplor) {
    options.kaplor = value;
  } else if (code == kDevice) {
    options.devices.push_back(value);
  } else if (code == kPty) {
    options.ptys.push_back(value);
  } else {
    options.dosbox_users.push_back(value);
  }
  return {};
}

}  // namespace

ParsedOptions ParseBridgeOptions(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"kaplor-bridge"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  BridgeOptions options;
  std::string problem;  // the first one; --help and --version still win
  BridgeRequest request = BridgeRequest::kServe;
  const auto note = [&problem](std::string text) {
    if (problem.empty()) problem = std::move(text);
  };
  // 0 makes glibc start afresh, as for a new program.
  optind = 0;
  opterr = 0;
  for (int code = 0; (code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
    const std::string value = optarg != nullptr ? optarg : "";
    switch (code) {
      case 'h':
        if (request == BridgeRequest::kServe) request = BridgeRequest::kHelp;
        break;
      case 'V':
        if (request == BridgeRequest::kServe) request = BridgeRequest::kVersion;
        break;
      case kStdio: options.stdio = true; break;
      case ':': note(MissingArgument(optopt)); break;
      case '?': note(UnknownOption(argv, optind, optopt)); break;
      default: note(TakeValue(code, value, options));
    }
  }
  for (int i = optind; i < argc; ++i) {
    const std::optional<std::uint16_t> port = ParsePort(argv[static_cast<std::size_t>(i)]);
    if (!port) {
      note(std::string("not a TCP port: ") + argv[static_cast<std::size_t>(i)]);
      continue;
    }
    options.ports.push_back(*port);
  }
  if (request != BridgeRequest::kServe) return {std::nullopt, {}, request};
  if (problem.empty()) problem = OptionsProblem(options);
  if (!problem.empty()) return {std::nullopt, std::move(problem)};
  return {std::move(options), {}};
}

}  // namespace kaplor::bridge
