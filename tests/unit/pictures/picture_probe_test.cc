/*
 * Checks how a picture's size and comment are taken from two pieces of the file: the four header
 * bytes and a window near its end. The first tests feed hand-built byte arrays to the parsing
 * functions, so each boundary can be placed to the byte. The fixture's tests then run the whole
 * probe on a disk in memory and compare its log of reads as well as the result. Expected positions
 * follow from the probe's own constants wherever a case sits at the window's edge.
 */
#include "pictures/picture_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support/fake_dos_disk.h"

namespace kaplor::pictures {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A byte that no marker or comment is made of.
constexpr std::uint8_t kFiller = 0x55;
constexpr std::uint8_t kGifTrailer = 0x3B;

Bytes Marker() { return Bytes(kCommentMarker.begin(), kCommentMarker.end()); }

// A marker followed by one sub-block holding the text and the terminator.
Bytes MarkedComment(std::string_view text) {
  // The marker is 00 21 FE, so "Sunset" becomes those three bytes, 06, the six letters and 00. The
  // length must fit its single byte, which limits the text to 255 bytes.
  Bytes bytes = Marker();
  bytes.push_back(static_cast<std::uint8_t>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Overwrites bytes in place and never grows the buffer, so offset plus the part's size must not
// exceed the buffer's size.
void PlaceAt(Bytes& into, std::size_t offset, const Bytes& part) {
  std::copy(part.begin(), part.end(), into.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes Window() { return Bytes(kTailWindowSize, kFiller); }

TEST(DimensionTextFrom, ReadsTwoLittleEndianWords) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, kHeaderSize> header;
    const char* expected;
  };
  // The low byte comes first: 80 02 is 0x0280, or 640, and E0 01 is 0x01E0, or 480. 40 9C is
  // 0x9C40, which gives 40000 only if the word is taken as unsigned.
  const Case cases[] = {
      {"640x480", {0x80, 0x02, 0xE0, 0x01}, "640x480"},
      {"words past 32767", {0x40, 0x9C, 0xFF, 0xFF}, "40000x65535"},
      {"zero", {0x00, 0x00, 0x00, 0x00}, "0x0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DimensionTextFrom(c.header), c.expected);
  }
}

TEST(FindCommentText, FindsOnlyWholeMarkersInTheWindow) {
  struct Case {
    const char* name;
    std::size_t offset;
    Bytes part;
    std::optional<std::size_t> expected;
  };
  // The expected value is the offset just past the marker, where the first sub-block's length byte
  // stands. With markers at 50 and 54, the answer is 53 and not 57. A marker with any of its three
  // bytes outside the window does not count.
  const Case cases[] = {
      {"no marker", 0, {}, std::nullopt},
      {"marker at the start", 0, Marker(), 3},
      {"marker begun one byte before", 0, {0x21, 0xFE}, std::nullopt},
      {"marker begun two bytes before", 0, {0xFE}, std::nullopt},
      {"marker ending with the window", kTailWindowSize - 3, Marker(), kTailWindowSize},
      {"marker cut by the window's end", kTailWindowSize - 2, {0x00, 0x21}, std::nullopt},
      {"first of two markers", 50, {0x00, 0x21, 0xFE, 0x01, 0x00, 0x21, 0xFE}, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes window = Window();
    PlaceAt(window, c.offset, c.part);
    EXPECT_EQ(FindCommentText(window), c.expected);
  }
}

TEST(DescribeBytes, ParsesTheTextAfterTheFirstMarker) {
  const std::array<std::uint8_t, kHeaderSize> header = {0x80, 0x02, 0xE0, 0x01};
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, Bytes>> parts;
    std::optional<CommentLines> expected;
  };
  // No marker gives no description at all, while a marker with nothing after it gives a
  // description with no comment lines.
  const Case cases[] = {
      {"no marker", {}, std::nullopt},
      {"marker at the window's end: empty text", {{kTailWindowSize - 3, Marker()}}, CommentLines{}},
      {"one comment", {{1000, MarkedComment("Sunset")}}, CommentLines{"Sunset"}},
      {"first comment counts",
       {{1000, MarkedComment("First")}, {2000, MarkedComment("Second")}},
       CommentLines{"First"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes window = Window();
    for (const auto& [offset, part] : c.parts) PlaceAt(window, offset, part);
    const std::optional<PictureDescription> found = DescribeBytes(header, window);
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (!found) continue;
    EXPECT_EQ(found->dimension_text, "640x480");
    EXPECT_EQ(found->comment_lines, *c.expected);
  }
}

// The probe on a disk in memory holding the picture: what it reads, and
// where, is all it depends on.
class ProbePictureTest : public ::testing::Test {
 protected:
  using Access = testing::FakeDosDisk::Access;

  // A picture of 640x480 of the given length, with a part placed at an offset.
  void WritePicture(std::size_t length, std::size_t offset, const Bytes& part) {
    // The order matters: the part goes in last, so one that reaches the end replaces the trailer.
    // The size words start at offset 6, right after the six signature bytes.
    Bytes bytes(length, kFiller);
    PlaceAt(bytes, 0, {'G', 'I', 'F', '8', '9', 'a', 0x80, 0x02, 0xE0, 0x01});
    bytes.back() = kGifTrailer;
    PlaceAt(bytes, offset, part);
    disk_.Put("C:\\PIC.GIF", std::string(bytes.begin(), bytes.end()));
  }

  testing::FakeDosDisk disk_;
};

TEST_F(ProbePictureTest, ExaminesLongEnoughFilesByTheirTailWindow) {
  const Bytes comment = MarkedComment("Sunset over the lake");
  struct Case {
    const char* name;
    std::size_t length;
    std::size_t offset;
    std::optional<CommentLines> expected;
  };
  // The window starts 3501 bytes from the end, so at 4001 bytes it begins at offset 500 and a
  // marker at 499 loses its first byte. It also stops short of the file's last byte: a marker at
  // 4997 to 4999 of 5000 bytes is not seen whole.
  const Case cases[] = {
      {"4000 bytes are not examined", 4000, 600, std::nullopt},
      {"4001 bytes: window starts at offset 500", 4001, 500, CommentLines{"Sunset over the lake"}},
      {"marker begun one byte before the window", 4001, 499, std::nullopt},
      {"marker begun two bytes before the window", 4001, 498, std::nullopt},
      {"marker ending with the last byte", 5000, 4997, std::nullopt},
      {"comment at the end", 10000, 10000 - 1 - comment.size(), CommentLines{"Sunset over the lake"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The disk is shared by all the cases, so earlier reads must go before this case's reads are
    // compared.
    disk_.ClearLog();
    // The whole comment takes 25 bytes. At offset 4997 of 5000 it would run past the end, so the
    // bare marker, which just fits, is placed instead.
    WritePicture(c.length, c.offset, c.offset + comment.size() <= c.length ? comment : Marker());
    const std::optional<PictureDescription> found = ProbePicture(disk_, "C:\\PIC.GIF");
    EXPECT_EQ(disk_.LowestFreeSlot(), 1) << "the picture was left open";
    // The header and the window, each once, and only of a file long enough.
    std::vector<Access> reads;
    if (c.length > static_cast<std::size_t>(kMinimumProbedLength)) {
      reads = {{Access::Kind::kRead, "C:\\PIC.GIF", kHeaderOffset, static_cast<std::int64_t>(kHeaderSize)},
               {Access::Kind::kRead, "C:\\PIC.GIF", static_cast<std::int64_t>(c.length) - kTailWindowFromEnd,
                static_cast<std::int64_t>(kTailWindowSize)}};
    }
    EXPECT_EQ(disk_.Logged(Access::Kind::kRead), reads);
    // An assertion, because the lines below dereference both optionals.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (!found) continue;
    EXPECT_EQ(found->dimension_text, "640x480");
    EXPECT_EQ(found->comment_lines, *c.expected);
  }
  EXPECT_EQ(disk_.PathsChanged(), std::vector<std::string>{}) << "a picture is only ever read";
}

TEST_F(ProbePictureTest, GoneFileIsSkippedAndNotCreated) {
  // The path was never put on the disk. The probe must report nothing, leave no file behind, log
  // no access and hold no slot.
  EXPECT_EQ(ProbePicture(disk_, "C:\\BBS\\GONE.GIF"), std::nullopt);
  EXPECT_EQ(disk_.Read("C:\\BBS\\GONE.GIF"), std::nullopt);
  EXPECT_EQ(disk_.Log(), std::vector<Access>{});
  EXPECT_EQ(disk_.LowestFreeSlot(), 1);
}

}  // namespace
}  // namespace kaplor::pictures
