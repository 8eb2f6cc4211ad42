// The console of the calling DOS, against a fake DOS on a socket pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bridge_end/bridge_host.h"
#include "test_support/fake_dos.h"

namespace kaplor::platform {
namespace {

using namespace std::string_literals;
using Frames = std::vector<Frame>;

constexpr int kBothConsole = kInputIsConsole | kOutputIsConsole;

// A few steps of a screen: the banner's start, a field at a column, the bell.
void DrawScreen(PcConsole& console) {
  // Nothing here asks where the output goes; the console itself has to leave out what does not
  // suit it.
  console.SetColour(kLightGrey, kBlack);
  console.ClearScreen();
  console.SetForeground(kYellow);
  console.PrintLine("");
  console.PrintLine("KAPLOR");
  console.PrintText("abc");
  console.MoveToColumn(34);
  console.Beep();
  console.PrintLine("x");
}

TEST(BridgeConsole, ScreenInColourOnTheConsolePlainTextWhenRedirected) {
  // Text is held back until a line ends or another command needs its place: "abc" goes out before
  // the move, and the bell joins the "x" in one frame. When redirected, the move and the bell
  // vanish, so "abc" and "x" stay together. The move carries a column counted from 0, so 34 is
  // sent as 0x21 = 33. Yellow on black is sent as 0x0e.
  const struct {
    const char* name;
    int flags;
    Colours colours;
    Frames expected;
  } cases[] = {
      {"DOS console",
       kBothConsole,
       Colours::kShown,
       {{'C', "\x07"},
        {'L', ""},
        {'C', "\x0e"},
        {'P', "\r\n"},
        {'P', "KAPLOR\r\n"},
        {'P', "abc"},
        {'M', "\x21"},
        {'P', "\ax\r\n"}}},
      {"DOS console, NO_COLOR",
       kOutputIsConsole,
       Colours::kLeftOut,
       {{'L', ""}, {'P', "\r\n"}, {'P', "KAPLOR\r\n"}, {'P', "abc"}, {'M', "\x21"}, {'P', "\ax\r\n"}}},
      {"output redirected", kInputIsConsole, Colours::kShown, {{'P', "\r\n"}, {'P', "KAPLOR\r\n"}, {'P', "abcx\r\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeDos dos;
    const auto channel = OpenBridgeChannel(dos.ProgramEnd());
    const auto console = OpenBridgeConsole(*channel, c.flags, c.colours);
    DrawScreen(*console);
    EXPECT_EQ(dos.Sent(), c.expected);
    EXPECT_EQ(console->CursorColumn(), 1);
  }
}

TEST(BridgeConsole, KeepsTheColumnOfAnEightyColumnScreen) {
  testing::FakeDos dos;
  const auto channel = OpenBridgeChannel(dos.ProgramEnd());
  const auto console = OpenBridgeConsole(*channel, 0, Colours::kShown);
  // The steps share one console, so each starts at the column the previous one left and their
  // order matters. "File name: " has 11 characters and leads from column 1 to 12. The flags are 0,
  // so the column is kept even when the output is not the console.
  const struct {
    const char* name;
    void (*step)(PcConsole&);
    int column;
  } steps[] = {
      {"text advances", [](PcConsole& c) { c.PrintText("File name: "); }, 12},
      {"backspace goes back", [](PcConsole& c) { c.PrintText("\b"); }, 11},
      {"a move below 1 stops at 1", [](PcConsole& c) { c.MoveToColumn(0); }, 1},
      {"a move past 80 stops at 80", [](PcConsole& c) { c.MoveToColumn(99); }, 80},
      {"a character in column 80 wraps", [](PcConsole& c) { c.PrintText("x"); }, 1},
      {"a clear goes home",
       [](PcConsole& c) {
         c.PrintText("ab");
         c.ClearScreen();
       },
       1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.step(*console);
    EXPECT_EQ(console->CursorColumn(), s.column);
  }
}

TEST(BridgeConsole, IsInteractiveOnlyWhenBothStreamsAreTheConsole) {
  const struct {
    int flags;
    bool interactive;
  } cases[] = {{0, false}, {kInputIsConsole, false}, {kOutputIsConsole, false}, {kBothConsole, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    testing::FakeDos dos;
    const auto channel = OpenBridgeChannel(dos.ProgramEnd());
    EXPECT_EQ(OpenBridgeConsole(*channel, c.flags, Colours::kShown)->IsInteractive(), c.interactive);
  }
}

TEST(BridgeConsole, PollsKeysAndEndsAtTheEndOfInput) {
  testing::FakeDos dos;
  const auto channel = OpenBridgeChannel(dos.ProgramEnd());
  const auto console = OpenBridgeConsole(*channel, kBothConsole, Colours::kShown);
  // An empty key frame means that no key is waiting. An extended key is a zero byte followed by
  // its code, hence the s suffix.
  dos.Answer('k', "");
  dos.Answer('k', "\x1b");
  dos.Answer('k', "\0\x48"s);
  dos.Answer('e', "");
  console->PrintText("Name: ");
  EXPECT_EQ(console->PollKey(), "");
  EXPECT_EQ(console->PollKey(), "\x1b");
  EXPECT_EQ(console->PollKey(), "\0\x48"s);
  EXPECT_THROW(console->PollKey(), EndOfInput);
  // The prompt has no line end, yet it must go out before the first poll, or the user would be
  // asked for a key without seeing it.
  EXPECT_EQ(dos.Sent(), (Frames{{'P', "Name: "}, {'K', ""}, {'K', ""}, {'K', ""}, {'K', ""}}));
}

TEST(BridgeConsole, WaitForAnyKeyEmptiesTheBufferAroundOneKey) {
  testing::FakeDos dos;
  const auto channel = OpenBridgeChannel(dos.ProgramEnd());
  const auto console = OpenBridgeConsole(*channel, kBothConsole, Colours::kShown);
  // The first two answers empty the buffer ("a", then none), the next three are the wait until "b"
  // arrives, and the last two empty the buffer again ("c", then none). That makes seven polls.
  for (const char* key : {"a", "", "", "", "b", "c", ""}) dos.Answer('k', key);
  console->WaitForAnyKey();
  EXPECT_EQ(dos.Sent(), Frames(7, Frame{'K', ""}));
  dos.Answer('e', "");
  // Here the end of input counts as the awaited key, unlike in PollKey, which throws EndOfInput.
  EXPECT_NO_THROW(console->WaitForAnyKey());
}

TEST(BridgeConsole, BrokenChannelEndsTheRunAndNothingMoreIsWritten) {
  // The length in the last case is little-endian, 0x7FFF = 32767. A key of two bytes is valid only
  // when the first is zero, so "ab" is refused.
  const struct {
    const char* name;
    std::string answer;  // raw bytes; empty: DOS hangs up
  } cases[] = {
      {"DOS went away", ""},
      {"a frame of the wrong type", EncodeFrame('r', "\0\0"s)},
      {"a key of two bytes that is no extended key", EncodeFrame('k', "ab")},
      {"a key of three bytes", EncodeFrame('k', "\0ab"s)},
      {"an end of input with a payload", EncodeFrame('e', "x")},
      {"a length past 4096", "k\xff\x7f"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeDos dos;
    const auto channel = OpenBridgeChannel(dos.ProgramEnd());
    const auto console = OpenBridgeConsole(*channel, kBothConsole, Colours::kShown);
    if (c.answer.empty())
      dos.Hang();
    else
      dos.AnswerRaw(c.answer);
    EXPECT_THROW(console->PollKey(), ChannelBroken);
    console->PrintLine("after the end");
    // The channel stays broken: the second poll throws too, although no new answer was given.
    EXPECT_THROW(console->PollKey(), ChannelBroken);
    if (!c.answer.empty()) {
      // One key request in all, so neither the printed line nor the second poll was sent after the
      // break.
      EXPECT_EQ(dos.Sent(), (Frames{{'K', ""}}));
    }
  }
}

}  // namespace
}  // namespace kaplor::platform
