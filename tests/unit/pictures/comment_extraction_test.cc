#include "pictures/comment_extraction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::pictures {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& bytes, int byte) { bytes.push_back(static_cast<std::uint8_t>(byte)); }
void Put(Bytes& bytes, std::string_view text) {
  for (char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
}

// Bytes written by hand, numbers and texts mixed, for chains a picture
// writer would never make.
template <typename... Parts>
Bytes Raw(const Parts&... parts) {
  Bytes bytes;
  (Put(bytes, parts), ...);
  return bytes;
}

// The bytes that follow a comment marker: one sub-block per text, then the
// terminator.
template <typename... Texts>
Bytes Comment(const Texts&... texts) {
  Bytes bytes;
  auto sub_block = [&bytes](std::string_view text) {
    Put(bytes, static_cast<int>(text.size()));
    Put(bytes, text);
  };
  (sub_block(texts), ...);
  Put(bytes, 0);
  return bytes;
}

struct ParseCase {
  const char* name;
  Bytes text;
  CommentLines expected;
};

void ExpectLines(const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseComment(c.text), c.expected);
  }
}

TEST(ParseComment, CutsLinesAtLineEnds) {
  ExpectLines({
      {"empty text", {}, {}},
      {"only the terminator", Raw(0), {}},
      {"one line, no line end", Comment("Sunset"), {"Sunset"}},
      {"sub-blocks join into one line", Comment("Sun", "set"), {"Sunset"}},
      {"CR LF and bare CR ends", Comment("A\r\nB\rC"), {"A", "B", "C"}},
      {"bare CR loses no character", Comment("A\rBC\r"), {"A", "BC"}},
      {"CR LF at the end of the comment", Comment("  Hello\r\n"), {"Hello"}},
      {"CR ends a sub-block, next length follows", Raw(3, "AB\r", 2, "\nC", 0), {"AB", "C"}},
      {"CR ends a sub-block, next sub-block starts with LF", Comment("A\r", "\nB"), {"A", "B"}},
      {"length 10 after a CR stays a length", Raw(2, "A\r", 10, "0123456789", 0), {"A", "0123456789"}},
      {"LF alone is no line end", Comment("A\nB"), {"AB"}},
  });
}

TEST(ParseComment, KeepsOnlyPrintableTrimmedLines) {
  ExpectLines({
      {"blanks trimmed, empty lines dropped", Comment("  A  \r\r"), {"A"}},
      {"a line of blanks is dropped", Comment("   \rB"), {"B"}},
      {"blanks inside stay", Comment(" A  B \r"), {"A  B"}},
      {"tabs and high bytes vanish, 127 stays", Raw(7, "A\t", 0x80, 0xFF, "B\x7F", 0x0D, 0), {"AB\x7F"}},
      {"other control bytes vanish",
       Comment("A\x01\x0C\x0E\x1F"
               "B"),
       {"AB"}},
      {"a blank behind a tab is trimmed", Comment("A\t \r"), {"A"}},
      {"letter case kept", Comment("Sunset over the Lake"), {"Sunset over the Lake"}},
  });
}

TEST(ParseComment, FollowsTheChainOfLengths) {
  ExpectLines({
      {"length runs past the bytes", Raw(0x40, "short"), {}},
      {"lines ended before the cut are kept", Raw(0x40, "one\rtwo"), {"one"}},
      {"length byte 13 is no line end", Comment("AB", "CDEFGHIJKLMNO"), {"ABCDEFGHIJKLMNO"}},
      {"printable length byte is no text", Comment("B", std::string(65, 'C')), {"B" + std::string(65, 'C')}},
      {"another extension after the terminator", Raw(2, "AB", 0, 0x21, 0xF9, 4, "XYZ\r", 0), {"AB"}},
      {"image data after the terminator", Raw(2, "AB", 0, 0x2C, "Q\rR\r"), {"AB"}},
      {"terminator first", Raw(0, "A\r", 0), {}},
  });
}

TEST(ParseComment, DropsBoilerplate) {
  ExpectLines({
      {"blank then CIS", Comment("Found on CIS"), {}},
      {"CIS at the start of the trimmed line", Comment("  CIS archive"), {"CIS archive"}},
      {"cis in lower case", Comment("via cis"), {"via cis"}},
      {"Copyright", Comment("Copyright 1991 J. Doe"), {}},
      {"COPYRIGHT in capitals", Comment("COPYRIGHT 1991"), {"COPYRIGHT 1991"}},
      {"FILENAME: in any case", Comment("FileName: SUNSET"), {}},
      {"TITLE: in any case", Comment("tItLe: Sunset"), {}},
      {"Title without colon", Comment("Title Sunset"), {"Title Sunset"}},
      {"ALL RIGHTS R in any case", Comment("All rights reserved"), {}},
      {".GIF in any case", Comment("see Sunset.gif"), {}},
      {"PROHIBITED in any case", Comment("Resale prohibited"), {}},
      {"DISTRIBUTION in any case", Comment("Free Distribution"), {}},
      {"a dropped line leaves the others", Comment("Title: X\rSunset\rCopyright"), {"Sunset"}},
  });
}

}  // namespace
}  // namespace kaplor::pictures
