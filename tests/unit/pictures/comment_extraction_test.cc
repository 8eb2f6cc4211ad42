/*
 * Checks ParseComment and HoldsBoilerplate in two ways. Tables of hand-made bytes pin single
 * rules: Raw and Comment build the input, and ExpectLines compares the parsed lines with the
 * expected ones. After that, pseudo-random input goes through both the code under test and a plain
 * reference, ReferenceParse with ReferenceBoilerplate, and the results must agree. The reference
 * spells the same rules out a second time, so a change of behaviour has to be made there and in
 * the tables as well.
 */
#include "pictures/comment_extraction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/boilerplate.h"

namespace kaplor::pictures {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The cast keeps the low eight bits, so 0x80 and 0xFF go in as they are and a number past 255
// would wrap.
void Put(Bytes& bytes, int byte) { bytes.push_back(static_cast<std::uint8_t>(byte)); }
// A literal passed through Raw or Comment becomes a string_view by its length up to the first NUL,
// so a zero byte has to be given as the number 0.
void Put(Bytes& bytes, std::string_view text) {
  for (char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
}

// Bytes written by hand, numbers and texts mixed, for chains a picture
// writer would never make.
template <typename... Parts>
Bytes Raw(const Parts&... parts) {
  // The fold over the comma runs from left to right, so the bytes lie in the order of the
  // arguments.
  Bytes bytes;
  (Put(bytes, parts), ...);
  return bytes;
}

// The bytes that follow a comment marker: one sub-block per text, then the
// terminator.
template <typename... Texts>
Bytes Comment(const Texts&... texts) {
  Bytes bytes;
  // The length takes one byte, so a text may hold 1 to 255 characters; an empty one would write 0
  // and end the chain early. Comment("Sun", "set") gives 3, Sun, 3, set, 0.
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
  // Starts with a length byte, not with the marker.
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
  // In Raw(2, "A\r", 10, "0123456789", 0) the length at index 0 puts the next one at index 3,
  // right behind the CR. The 10 found there has the value of an LF but must be read as a length;
  // otherwise the ten digits and the terminator at index 14 would be misread.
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
  // The literal with \x1F is split before the B because a hex escape takes in every hex digit that
  // follows it. A tab goes before trimming is done, so "A\t " becomes "A " and then "A".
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
  // A length is known by its place, not its value: 13 here is no CR, and 65, the code of the
  // letter A, adds no letter. 0x40 promises 64 bytes where fewer follow, so no terminator comes
  // and the unfinished line is lost, while "one", already ended by its CR, stays.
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
  // " CIS" and "opyright" match in exact case, the other texts in any case. " CIS" needs its
  // blank, so a line that starts with CIS after trimming is kept.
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

// Lines where a one-pass test of all texts at once could go wrong: texts at
// either end, overlapping beginnings, letters of either case, a text cut by
// a line end.
TEST(Boilerplate, FindsEveryTextAnywhereInTheLine) {
  struct Case {
    std::string_view line;
    bool boilerplate;
  };
  // In "TITLTITLE:" the match fails at the second T, which must itself count as a new beginning; a
  // search that starts afresh only after that letter would miss the text. "FILEFILENAME:" and
  // "..GIF" test the same for other beginnings.
  const Case cases[] = {
      {"", false},
      {" ", false},
      {".GIF", true},
      {"PIC.gif", true},
      {".GI", false},
      {"..GIF", true},
      {"...gIf", true},
      {". GIF", false},
      {"x.GIFx", true},
      {"TITLE:", true},
      {"TITLE", false},
      {"TITLTITLE:", true},
      {"TITLE;", false},
      {"Subtitle: dawn", true},
      {"FILENAME", false},
      {"FILEFILENAME:", true},
      {"file name:", false},
      {"ALL RIGHTS R", true},
      {"ALL RIGHTS", false},
      {"ALL ALL RIGHTS Reserved", true},
      {"all  rights reserved", false},
      {"PROHIBITE", false},
      {"prohibited.", true},
      {"DISTRIBUTIO", false},
      {"Redistribution", true},
      {" CIS", true},
      {"CIS", false},
      {"on CIS", true},
      {"on  CIS", true},
      {"on cis", false},
      {"on Cis", false},
      {"on CI", false},
      {"on CCIS", false},
      {"Copyright", true},
      {"copyright", true},
      {"COPYRIGHT", false},
      {"Opyright", false},
      {"opyrigh", false},
      {"oopyright", true},
      {"(c) 1994 COPYright", false},
      {"Scanned at 300 dpi", false},
      {"Sunset over the harbor", false},
      {"\x7F.GIF\x7F", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(HoldsBoilerplate(c.line), c.boilerplate);
  }
}

// The test is made on the line as it is kept: bytes outside 32 to 127 gone,
// blanks trimmed; a line end cuts a text in two.
TEST(ParseComment, TestsTheKeptAndTrimmedLine) {
  // The order is drop, trim, then test. Byte 0xC9 leaves "TI" and "TLE: x" joined as "TITLE: x",
  // which is dropped, while in 0x80, " CIS" the blank becomes a leading one, is trimmed away, and
  // "CIS" is kept.
  ExpectLines({
      {"a tab inside a text is dropped first", Comment("Sunset.\tGIF\r"), {}},
      {"a high byte inside a text is dropped first", Raw(9, "TI", 0xC9, "TLE: x", 0), {}},
      {"control bytes before the blank of CIS", Comment("on\x01\x1F CIS\r"), {}},
      {"blank of CIS is a leading blank", Comment("  CIS\r\t CIS\r"), {"CIS", "CIS"}},
      {"blank of CIS behind a dropped byte at the start", Raw(5, 0x80, " CIS", 0), {"CIS"}},
      {"TITLE: cut by CR", Comment("TIT\rLE: dawn\r"), {"TIT", "LE: dawn"}},
      {"TITLE: cut by CR LF", Comment("TITLE\r\n: dawn\r"), {"TITLE", ": dawn"}},
      {".GIF cut by a sub-block joins again", Comment("SUNSET.G", "IF\r"), {}},
      {"boilerplate at the end of the last line", Comment("Sunset\rsee Sunset.gif"), {"Sunset"}},
      {"blank-only and empty lines", Comment("\r \r   \r\r\nA\r"), {"A"}},
      {"a line of dropped bytes only", Raw(4, "\t", 0x80, 0xFF, "\r", 0), {}},
  });
}

// A straightforward walk as the behaviour reads: each byte appended or
// dropped on its own, each text searched for separately, any-case ones in an
// upper-cased copy.
bool ReferenceBoilerplate(const std::string& line) {
  for (const char* exact : {" CIS", "opyright"}) {
    if (line.find(exact) != std::string::npos) return true;
  }
  // Only a to z are folded, by hand, so the result does not depend on the locale.
  std::string upper = line;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* any : {"FILENAME:", "TITLE:", "ALL RIGHTS R", ".GIF", "PROHIBITED", "DISTRIBUTION"}) {
    if (upper.find(any) != std::string::npos) return true;
  }
  return false;
}

CommentLines ReferenceParse(const Bytes& text) {
  CommentLines lines;
  std::string current;
  const auto end_line = [&] {
    // No position is found both for an empty line and for one of blanks only, so neither is added.
    const std::size_t first = current.find_first_not_of(' ');
    if (first != std::string::npos) {
      const std::string trimmed = current.substr(first, current.find_last_not_of(' ') - first + 1);
      if (!ReferenceBoilerplate(trimmed)) lines.push_back(trimmed);
    }
    // Done for dropped lines too; otherwise their characters would run into the next line.
    current.clear();
  };
  std::size_t next_length_at = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t byte = text[i];
    // The place is tested before the value, so a length of 13 or 65 reaches neither the CR branch
    // nor the text branch.
    if (i == next_length_at) {
      if (byte == 0) {
        end_line();
        return lines;
      }
      // A length of 3 at index 0 covers indexes 1 to 3 and puts the next length at 4.
      next_length_at = i + byte + 1;
    } else if (byte == 13) {
      end_line();
      // An LF goes with its CR unless it stands where a length is due. Stepping over that place
      // would leave next_length_at behind i for good, and no later length or terminator would be
      // recognised.
      if (i + 1 < text.size() && i + 1 != next_length_at && text[i + 1] == 10) ++i;
    } else if (byte >= 32 && byte <= 127) {
      current.push_back(static_cast<char>(byte));
    }
  }
  // Reached when the bytes run out before a terminator; what is still in current is left out on
  // purpose.
  return lines;
}

// Random texts made of the pieces that matter: parts of every boilerplate
// text in either case, blanks, CR and LF, dropped bytes, lengths of every
// size. The same lines as the reference, for every one of them.
TEST(ParseComment, SameLinesAsAStraightforwardWalk) {
  const std::string_view pieces[] = {"FILENAME:",    "FileName", "TITLE:", "tItLe", "TIT", "LE:",        "ALL RIGHTS R",
                                     "all rights",   ".GIF",     ".gif",   ".G",    "IF",  "PROHIBITED", "prohib",
                                     "DISTRIBUTION", "distri",   " CIS",   " cis",  "CIS", "Copyright",  "COPYRIGHT",
                                     "opyright",     "opy",      "Sunset", "A",     " ",   "   ",        ":"};
  // A fixed start value makes each run try the same texts, so a failing round can be repeated.
  std::uint32_t noise = 20240917;
  const auto next = [&noise](std::uint32_t below) {
    // Unsigned arithmetic wraps without undefined behaviour. The low bits of such a generator
    // repeat after short periods, hence the shift by 8 before the remainder.
    noise = noise * 1103515245U + 12345U;
    return (noise >> 8) % below;
  };
  int lines_seen = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes text;
    const std::uint32_t parts = next(24);
    for (std::uint32_t k = 0; k < parts; ++k) {
      // Values 4 to 7 fall to the default, so about half of the parts are pieces of text.
      switch (next(8)) {
        case 0: Put(text, 13); break;
        case 1: Put(text, "\r\n"); break;
        case 2:
          Put(text, static_cast<int>(next(256)));  // any byte: a length, a dropped one, text
          break;
        case 3:
          Put(text, static_cast<int>(next(2) == 0 ? next(32) : 128 + next(128)));  // dropped where text
          break;
        default: Put(text, pieces[next(std::size(pieces))]);
      }
    }
    // Mostly one long first sub-block, so that the text is text; sometimes
    // short ones, so that lengths fall anywhere.
    if (!text.empty() && next(4) != 0) text.insert(text.begin(), static_cast<std::uint8_t>(text.size() + next(3)));
    // When the length in front equals the size of the text, this zero stands where the next length
    // is due and ends the comment. When it is one or two larger, the zero counts as text and is
    // dropped, and the last unfinished line is lost.
    if (next(2) == 0) Put(text, 0);
    const CommentLines expected = ReferenceParse(text);
    lines_seen += static_cast<int>(expected.size());
    // Stops at the first difference, and the round number tells which text it was.
    ASSERT_EQ(ParseComment(text), expected) << "round " << round;
  }
  // The texts were lines, not only noise.
  EXPECT_GT(lines_seen, 10000);
}

// Every trimmed line of pieces, with the reference's verdict.
TEST(Boilerplate, SameVerdictAsSeparateSearches) {
  const std::string_view pieces[] = {"F",    "ILE",       "NAME",   ":",    "T",    "it",       "LE",      "All",
                                     " ",    "RIGHTS",    "R",      ".",    "G",    "if",       "PRO",     "hibited",
                                     "DIS",  "tribution", "C",      "IS",   "cis",  "o",        "pyright", "Co",
                                     "\x7F", "x",         "tItLe:", ".gIF", " CIS", "COpyright"};
  std::uint32_t noise = 7;
  int dropped = 0;
  for (int round = 0; round < 50000; ++round) {
    std::string line;
    noise = noise * 1103515245U + 12345U;
    // Takes 0 to 7 pieces; with 0 the empty line is tested. The line is not trimmed here, so a
    // leading " CIS" counts as boilerplate.
    for (std::uint32_t k = (noise >> 8) % 8; k > 0; --k) {
      noise = noise * 1103515245U + 12345U;
      line += pieces[(noise >> 8) % std::size(pieces)];
    }
    const bool expected = ReferenceBoilerplate(line);
    dropped += expected ? 1 : 0;
    ASSERT_EQ(HoldsBoilerplate(line), expected) << '"' << line << '"';
  }
  // Both verdicts were tried often.
  EXPECT_GT(dropped, 2000);
  // Together with the lower bound this shows that a function giving one constant answer could not
  // pass.
  EXPECT_LT(dropped, 48000);
}

}  // namespace
}  // namespace kaplor::pictures
