/*
 * Runs ParseBridgeOptions over tables of command lines and compares what it returns with the
 * values written in each row. A command line that serves must yield options holding the expected
 * ports, paths, users and switch; a refused one must yield no options and the exact problem text.
 * The request is checked apart from both, since help and version are recognised even when other
 * arguments are wrong. The last test parses twice in a row to show that a refused command line
 * does not affect the next one.
 */
#include "bridge/bridge_options.h"

#include <gtest/gtest.h>

namespace kaplor::bridge {
namespace {

using Args = std::vector<std::string>;
using Ports = std::vector<std::uint16_t>;
using Paths = std::vector<std::string>;

// What a command line serves, written out.
struct Served {
  // The defaults let a row name just the fields it sets; those left out are still compared and
  // must come back empty or false.
  Ports ports = {};
  Paths devices = {};
  Paths ptys = {};
  Paths dosbox_users = {};
  bool stdio = false;
  // Unset differs from any path: a row without it passes only when the parse left the program path
  // unset too.
  std::optional<std::string> kaplor = std::nullopt;
};

TEST(ParseBridgeOptions, CommandLinesThatServe) {
  // Abbreviations resolve by unique prefix: "--dos=bbs" can only be --dosbox-user, because
  // --device parts from it at the second letter. An option that needs a value takes the next
  // argument whatever it looks like, so in "--kaplor --help 7001" the path is "--help".
  const struct {
    const char* name;
    Args args;
    Served served;
  } cases[] = {
      {"ports and the program among them",
       {"7001", "--kaplor", "/opt/kaplor/kaplor", "7002"},
       {.ports = {7001, 7002}, .kaplor = "/opt/kaplor/kaplor"}},
      {"the highest port", {"65535"}, {.ports = {65535}}},
      {"--opt=value",
       {"--kaplor=/usr/bin/kaplor", "--device=/dev/x", "--pty=/srv/bbs/n3.dos", "7001"},
       {.ports = {7001}, .devices = {"/dev/x"}, .ptys = {"/srv/bbs/n3.dos"}, .kaplor = "/usr/bin/kaplor"}},
      {"a value that looks like an option", {"--kaplor", "--help", "7001"}, {.ports = {7001}, .kaplor = "--help"}},
      {"a value holding '='", {"--device", "/dev/a=b", "--kaplor=/x=y"}, {.devices = {"/dev/a=b"}, .kaplor = "/x=y"}},
      {"devices beside ports",
       {"--device", "/dev/ttyS0", "7001", "--device", "/dev/ttyUSB0"},
       {.ports = {7001}, .devices = {"/dev/ttyS0", "/dev/ttyUSB0"}}},
      {"pseudo-terminals alone",
       {"--pty", "/srv/bbs/n1.dos", "--pty", "/srv/bbs/n2.dos"},
       {.ptys = {"/srv/bbs/n1.dos", "/srv/bbs/n2.dos"}}},
      {"DOSBox users, by name and number",
       {"--dosbox-user", "dosbox", "--dosbox-user=1234", "7001"},
       {.ports = {7001}, .dosbox_users = {"dosbox", "1234"}}},
      {"an unambiguous abbreviation",
       {"--kap", "/x", "--dos=bbs", "7001"},
       {.ports = {7001}, .dosbox_users = {"bbs"}, .kaplor = "/x"}},
      {"standard input and output", {"--stdio"}, {.stdio = true}},
      {"ports after --", {"--kaplor", "/x", "--", "7001", "7002"}, {.ports = {7001, 7002}, .kaplor = "/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedOptions parsed = ParseBridgeOptions(c.args);
    // The lines below dereference the options, so this must be an ASSERT. It leaves the whole
    // test, so rows after a failing one are not run.
    ASSERT_TRUE(parsed.options) << parsed.problem;
    EXPECT_EQ(parsed.request, BridgeRequest::kServe);
    // Vectors compare element by element, so the order given on the command line counts: 7001 and
    // 7002 must stay in that order even with --kaplor between them.
    EXPECT_EQ(parsed.options->ports, c.served.ports);
    EXPECT_EQ(parsed.options->devices, c.served.devices);
    EXPECT_EQ(parsed.options->ptys, c.served.ptys);
    EXPECT_EQ(parsed.options->dosbox_users, c.served.dosbox_users);
    EXPECT_EQ(parsed.options->stdio, c.served.stdio);
    EXPECT_EQ(parsed.options->kaplor, c.served.kaplor);
  }
}

// Each says what is wrong as the bridge's log shows it, after
// "kaplor-bridge: ".
TEST(ParseBridgeOptions, CommandLinesThatAreRefused) {
  // Rows with two faults fix which one is told: in "--bogus x" the x is no port either, yet the
  // unknown option is reported. 65535 is the largest value a 16-bit port holds; 65536 would wrap
  // to 0 if narrowed unchecked, so it must be refused by its text.
  const struct {
    const char* name;
    Args args;
    std::string problem;
  } cases[] = {
      {"nothing", {}, "no port, --device, --pty or --stdio given"},
      {"only the program", {"--kaplor", "/x"}, "no port, --device, --pty or --stdio given"},
      {"only a DOSBox user", {"--dosbox-user", "bbs"}, "no port, --device, --pty or --stdio given"},
      {"an unknown option", {"--bogus", "7001"}, "unknown option --bogus"},
      {"an unknown option with a value", {"--listen=0.0.0.0", "7001"}, "unknown option --listen"},
      {"an unknown letter", {"-x", "7001"}, "unknown option -x"},
      {"a negative number", {"-1"}, "unknown option -1"},
      {"an ambiguous abbreviation", {"--d", "/dev/x"}, "ambiguous option --d (--device, --dosbox-user)"},
      {"a value to a switch", {"--stdio=yes"}, "--stdio takes no value"},
      {"--device without a path", {"--device"}, "--device needs a path"},
      {"--device with an empty path", {"--device", ""}, "--device needs a path"},
      {"--device= with nothing", {"--device=", "7001"}, "--device needs a path"},
      {"--pty without a path", {"7001", "--pty"}, "--pty needs a path"},
      {"--kaplor without a path", {"7001", "--kaplor"}, "--kaplor needs a path"},
      {"--dosbox-user without a user", {"7001", "--dosbox-user="}, "--dosbox-user needs a user"},
      {"the first fault is told", {"--bogus", "x"}, "unknown option --bogus"},
      {"a device twice", {"--device", "/dev/ttyS0", "--device", "/dev/ttyS0"}, "device given twice: /dev/ttyS0"},
      {"a link twice", {"--pty", "/srv/a", "--pty=/srv/a"}, "--pty path given twice: /srv/a"},
      {"a link that is a device",
       {"--pty", "/srv/a", "--device", "/srv/a"},
       "path given to both --device and --pty: /srv/a"},
      {"zero", {"0"}, "not a TCP port: 0"},
      {"past 65535", {"65536"}, "not a TCP port: 65536"},
      {"a sign", {"+7001"}, "not a TCP port: +7001"},
      {"a host", {"127.0.0.1:7001"}, "not a TCP port: 127.0.0.1:7001"},
      {"an option after --", {"7001", "--", "--device"}, "not a TCP port: --device"},
      {"a port twice", {"7001", "7001"}, "port given twice: 7001"},
      {"--stdio beside a port",
       {"7001", "--stdio"},
       "--stdio serves one node by itself: no port, --device or --pty beside it"},
      {"--stdio beside a device",
       {"--stdio", "--device", "/dev/ttyS0"},
       "--stdio serves one node by itself: no port, --device or --pty beside it"},
      {"--stdio beside a pseudo-terminal",
       {"--stdio", "--pty", "/srv/a"},
       "--stdio serves one node by itself: no port, --device or --pty beside it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedOptions parsed = ParseBridgeOptions(c.args);
    EXPECT_FALSE(parsed.options);
    // A refused command line still carries kServe, so the request alone does not show that there
    // is anything to serve; the options must be checked as well.
    EXPECT_EQ(parsed.request, BridgeRequest::kServe);
    // The whole text is compared, so rewording a message in the parser means changing its row
    // here.
    EXPECT_EQ(parsed.problem, c.problem);
  }
}

// --help and --version win wherever they stand, before anything wrong
// with the rest is told; as the value of an option they are a value.
TEST(ParseBridgeOptions, HelpAndVersionWhereverTheyStand) {
  // In the kServe rows, --help is taken as the value of --kaplor or stands after "--", where it is
  // an operand and no longer an option.
  const struct {
    Args args;
    BridgeRequest request;
  } cases[] = {
      {{"--help"}, BridgeRequest::kHelp},
      {{"7001", "-h"}, BridgeRequest::kHelp},
      {{"not-a-port", "--help"}, BridgeRequest::kHelp},
      {{"--bogus", "--help"}, BridgeRequest::kHelp},
      {{"--he"}, BridgeRequest::kHelp},
      {{"--version"}, BridgeRequest::kVersion},
      {{"-V", "7001"}, BridgeRequest::kVersion},
      {{"7001", "--stdio", "--version"}, BridgeRequest::kVersion},
      {{"--kaplor", "--help", "7001"}, BridgeRequest::kServe},
      {{"7001", "--", "--help"}, BridgeRequest::kServe},
      {{"7001"}, BridgeRequest::kServe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Only the request is compared, because some rows are not valid otherwise: "7001 -- --help"
    // gives kServe although "--help" is not a port.
    EXPECT_EQ(ParseBridgeOptions(c.args).request, c.request);
  }
}

// getopt_long keeps state between calls: each parse starts afresh.
TEST(ParseBridgeOptions, EachParseStartsAfresh) {
  EXPECT_FALSE(ParseBridgeOptions({"--bogus"}).options);
  // The port is the first argument here, so a scan position left over from the parse above would
  // step past it and find no port.
  const ParsedOptions parsed = ParseBridgeOptions({"7001"});
  ASSERT_TRUE(parsed.options) << parsed.problem;
  // The braces make a list of one port, 7001; parentheses would make 7001 ports of value zero.
  EXPECT_EQ(parsed.options->ports, Ports{7001});
}

}  // namespace
}  // namespace kaplor::bridge
