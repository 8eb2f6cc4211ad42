/*
 * Checks the byte form of bridge frames: one type byte, a two-byte length with the low byte first,
 * then a payload of up to 4096 bytes. EncodeFrame and DecodeFrame are held against literal bytes
 * first. The reader and writer tests then build their expected streams with EncodeFrame, so a
 * fault there shows in them too.
 */
#include "platform/bridge_end/bridge_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kaplor::platform {
namespace {

using namespace std::string_literals;

// The s suffix keeps the NUL bytes that a plain literal would stop at. A length of 0x123 is
// written as 23 01, and 4096, or 0x1000, as 00 10.
TEST(BridgeFrames, EncodeAndDecodeTheWireBytes) {
  const struct {
    const char* name;
    Frame frame;
    std::string bytes;
  } cases[] = {
      {"empty payload", {'K', ""}, "K\0\0"s},
      {"one byte", {'C', "\x1e"}, "C\x01\0\x1e"s},
      {"length little-endian", {'P', std::string(0x123, 'x')}, "P\x23\x01"s + std::string(0x123, 'x')},
      {"eight bits clean", {'k', "\0\x48"s}, "k\x02\0\0\x48"s},
      {"the largest payload", {'P', std::string(4096, '\xff')}, "P\0\x10"s + std::string(4096, '\xff')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeFrame(c.frame.type, c.frame.payload), c.bytes);
    // Bytes after the frame must not count as used: the one-byte payload uses 4, three of header
    // and one of data.
    const DecodedFrame decoded = DecodeFrame(c.bytes + "trailing");
    EXPECT_EQ(decoded.status, FrameStatus::kComplete);
    EXPECT_EQ(decoded.frame, c.frame);
    EXPECT_EQ(decoded.used, c.bytes.size());
  }
}

// The limit is judged from the header alone: 01 10 means 4097 and is refused at once, not waited
// for.
TEST(BridgeFrames, PartialAndOverlongFramesAreNotFrames) {
  const struct {
    const char* name;
    std::string bytes;
    FrameStatus expected;
  } cases[] = {
      {"nothing", "", FrameStatus::kIncomplete},
      {"type only", "P", FrameStatus::kIncomplete},
      {"header without payload", "P\x02\0"s, FrameStatus::kIncomplete},
      {"payload one byte short", "P\x02\0x"s, FrameStatus::kIncomplete},
      {"length past 4096", "P\x01\x10"s, FrameStatus::kTooLong},
      {"length 65535", "P\xff\xff"s, FrameStatus::kTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeFrame(c.bytes).status, c.expected);
  }
}

TEST(BridgeFrames, ReaderJoinsPiecesOfAnySize) {
  const std::string stream = EncodeFrame('k', "a") + EncodeFrame('e', "") + EncodeFrame('r', "\x08\0"s);
  FrameReader reader;
  std::vector<Frame> frames;
  // The three frames take 4, 3 and 5 bytes, so most of the twelve feeds complete nothing.
  for (const char byte : stream) {
    reader.Feed(std::string(1, byte));
    for (DecodedFrame d = reader.Next(); d.status == FrameStatus::kComplete; d = reader.Next())
      frames.push_back(d.frame);
  }
  EXPECT_EQ(frames, (std::vector<Frame>{{'k', "a"}, {'e', ""}, {'r', "\x08\0"s}}));
}

TEST(BridgeFrames, WriterJoinsPrintsAndSplitsThemAt4096) {
  const struct {
    const char* name;
    void (*write)(FrameWriter&);
    std::string expected;
  } cases[] = {
      {"prints in a row are one frame",
       [](FrameWriter& w) {
         w.AddPrint("Proc");
         w.AddPrint("essing\r\n");
       },
       EncodeFrame('P', "Processing\r\n")},
      {"another frame ends a print",
       [](FrameWriter& w) {
         w.AddPrint("A");
         w.Add('C', "\x0f");
         w.AddPrint("B");
       },
       EncodeFrame('P', "A") + EncodeFrame('C', "\x0f") + EncodeFrame('P', "B")},
      {"a long text is split",
       [](FrameWriter& w) {
         // Of 4200 bytes, the first frame takes 4000 and 96 more; the other 104 start a second
         // frame.
         w.AddPrint(std::string(4000, 'a'));
         w.AddPrint(std::string(200, 'b'));
       },
       EncodeFrame('P', std::string(4000, 'a') + std::string(96, 'b')) + EncodeFrame('P', std::string(104, 'b'))},
      {"an empty text adds nothing", [](FrameWriter& w) { w.AddPrint(""); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameWriter writer;
    c.write(writer);
    EXPECT_EQ(writer.Take(), c.expected);
    // Take leaves the writer empty, so nothing is handed out twice.
    EXPECT_TRUE(writer.Empty());
  }
}

}  // namespace
}  // namespace kaplor::platform
