// The import run by the calling DOS, against a fake DOS on a socket pair.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/bridge_end/bridge_host.h"
#include "platform/dos/dos_error.h"
#include "test_support/fake_dos.h"

namespace kaplor::platform {
namespace {

using namespace std::string_literals;
using Frames = std::vector<Frame>;

// Each case queues DOS's answer first, then prints and runs, and compares both the error raised
// and the frames DOS received. A run that succeeds throws nothing, so the outcome stays empty.
TEST(BridgeCommandProcessor, RunsTheImportInDosAndMapsItsError) {
  // The error is a word with its low byte first. 08 00 is 8, out of memory, but 08 01 is 0x0108,
  // or 264, and must not be mistaken for it. The s suffix keeps the zero bytes in the strings.
  const struct {
    const char* name;
    std::string error;
    std::optional<DosError> expected;
  } cases[] = {
      {"ran", "\0\0"s, std::nullopt},
      {"insufficient memory", "\x08\0"s, DosError::kOutOfMemory},
      {"file not found", "\x02\0"s, DosError::kIllegalFunctionCall},
      {"access denied (refused by DOS)", "\x05\0"s, DosError::kIllegalFunctionCall},
      {"high byte counts", "\x08\x01"s, DosError::kIllegalFunctionCall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeDos dos;
    const auto channel = OpenBridgeChannel(dos.ProgramEnd());
    const auto console = OpenBridgeConsole(*channel, kInputIsConsole | kOutputIsConsole, Colours::kShown);
    const auto processor = OpenBridgeCommandProcessor(*channel);
    dos.Answer('r', c.error);
    console->PrintText("before");
    std::optional<DosError> outcome;
    try {
      processor->Run("C:\\COMMAND.COM", "WCFILE /D:KAPLOR.2 /A:5");
    } catch (const DosFailure& failure) {
      EXPECT_EQ(failure.operation(), DosOperation::kRunProgram);
      outcome = failure.error();
    }
    EXPECT_EQ(outcome, c.expected);
    // Text printed earlier must reach DOS ahead of the run request, whose payload is the program
    // and the command, each ended by a zero byte.
    EXPECT_EQ(dos.Sent(), (Frames{{'P', "before"}, {'R', "C:\\COMMAND.COM\0WCFILE /D:KAPLOR.2 /A:5\0"s}}));
  }
}

TEST(BridgeCommandProcessor, AnswerThatIsNoRunBreaksTheChannel) {
  // One answer has the right letter but a single byte where the error word needs two; the other
  // has a different letter and no payload. Both must raise ChannelBroken, not a DosFailure.
  for (const std::string& answer : {EncodeFrame('r', "\0"s), EncodeFrame('k', "")}) {
    testing::FakeDos dos;
    const auto channel = OpenBridgeChannel(dos.ProgramEnd());
    const auto processor = OpenBridgeCommandProcessor(*channel);
    dos.AnswerRaw(answer);
    EXPECT_THROW(processor->Run("\\COMMAND.COM", "WCFILE"), ChannelBroken);
  }
}

}  // namespace
}  // namespace kaplor::platform
