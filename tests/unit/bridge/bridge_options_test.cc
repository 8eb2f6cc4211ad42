/*
 * Checks how the bridge's arguments become a result with three parts: the request, the options,
 * and a problem text for when there are no options. Ports, devices and standard streams are the
 * ways in, and at least one must be given. Help and version are judged apart from whether the
 * other arguments are valid.
 */
#include "bridge/bridge_options.h"

#include <gtest/gtest.h>

namespace kaplor::bridge {
namespace {

TEST(ParseBridgeOptions, PortsAndTheKaplorToRun) {
  // The option and its path stand between the two ports, which must still come out in the order
  // given.
  const ParsedOptions parsed = ParseBridgeOptions({"7001", "--kaplor", "/opt/kaplor/kaplor", "7002"});
  // Stops the test here on a refusal, since the lines below dereference the options.
  ASSERT_TRUE(parsed.options) << parsed.problem;
  EXPECT_EQ(parsed.options->ports, (std::vector<std::uint16_t>{7001, 7002}));
  EXPECT_EQ(parsed.options->kaplor, "/opt/kaplor/kaplor");
  // 65535 is the highest port accepted. Without --kaplor the path stays unset and is not filled
  // with a default.
  EXPECT_EQ(ParseBridgeOptions({"65535"}).options->kaplor, std::nullopt);
}

TEST(ParseBridgeOptions, DevicesAndStandardStreamsBesidePorts) {
  // Repeating --device collects the paths in order, and a port between them does not disturb this.
  const ParsedOptions parsed = ParseBridgeOptions({"--device", "/dev/ttyS0", "7001", "--device", "/dev/ttyUSB0"});
  ASSERT_TRUE(parsed.options) << parsed.problem;
  EXPECT_EQ(parsed.options->ports, (std::vector<std::uint16_t>{7001}));
  EXPECT_EQ(parsed.options->devices, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}));
  EXPECT_FALSE(parsed.options->stdio);
  // Standard streams are enough alone; no port is needed.
  const ParsedOptions stdio = ParseBridgeOptions({"--stdio"});
  ASSERT_TRUE(stdio.options) << stdio.problem;
  EXPECT_TRUE(stdio.options->stdio);
  EXPECT_TRUE(stdio.options->ports.empty());
}

// An argument that is no known option is read as a port, which is why --listen is reported as a
// bad port. A port is digits alone, so a sign or a host is refused even where the number itself
// would fit.
TEST(ParseBridgeOptions, RefusesWhatIsNoPort) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {"nothing", {}, "no port, --device or --stdio given"},
      {"only the program", {"--kaplor", "/x"}, "no port, --device or --stdio given"},
      {"--device without a path", {"--device"}, "--device needs a path"},
      {"--device with an empty path", {"--device", ""}, "--device needs a path"},
      {"a device twice", {"--device", "/dev/ttyS0", "--device", "/dev/ttyS0"}, "device given twice: /dev/ttyS0"},
      {"--kaplor without a path", {"7001", "--kaplor"}, "--kaplor needs a path"},
      {"zero", {"0"}, "not a TCP port: 0"},
      {"past 65535", {"65536"}, "not a TCP port: 65536"},
      {"a sign", {"+7001"}, "not a TCP port: +7001"},
      {"a host", {"127.0.0.1:7001"}, "not a TCP port: 127.0.0.1:7001"},
      {"an unknown option", {"--listen"}, "not a TCP port: --listen"},
      {"twice", {"7001", "7001"}, "port given twice: 7001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedOptions parsed = ParseBridgeOptions(c.args);
    EXPECT_FALSE(parsed.options);
    // The whole text is compared, as it names the argument at fault.
    EXPECT_EQ(parsed.problem, c.problem);
  }
}

// --help and --version win wherever they stand, before anything wrong
// with the rest is told; as the path of --kaplor they are a path.
TEST(ParseBridgeOptions, HelpAndVersionWhereverTheyStand) {
  // In the --kaplor row the word --help is consumed as the option's value, so the request stays at
  // serving.
  const struct {
    std::vector<std::string> args;
    BridgeRequest request;
  } cases[] = {
      {{"--help"}, BridgeRequest::kHelp},
      {{"7001", "-h"}, BridgeRequest::kHelp},
      {{"not-a-port", "--help"}, BridgeRequest::kHelp},
      {{"--version"}, BridgeRequest::kVersion},
      {{"-V", "7001"}, BridgeRequest::kVersion},
      {{"--kaplor", "--help", "7001"}, BridgeRequest::kServe},
      {{"7001"}, BridgeRequest::kServe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(ParseBridgeOptions(c.args).request, c.request);
  }
  // The request alone would not show where the word went, so the stored path is checked too.
  EXPECT_EQ(ParseBridgeOptions({"--kaplor", "--help", "7001"}).options->kaplor, "--help");
}

}  // namespace
}  // namespace kaplor::bridge
