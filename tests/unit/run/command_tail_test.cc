/*
 * Tests the two steps from the raw command line to a run mode: BuildCommandTail normalises the
 * text, then ChooseRunMode picks the mode and the part of the tail it works with. The tails given
 * to the second are in upper case, as the first delivers them.
 */
#include "run/command_tail.h"

#include <gtest/gtest.h>

namespace kaplor::run {
namespace {

TEST(BuildCommandTail, SkipsLeadingBlanksCutsAtCrOrNulAndUpperCasesLetters) {
  // The row with a NUL passes its length, 5, because a plain literal would end at the NUL and the
  // cut would go untested.
  const struct {
    const char* name;
    std::string raw;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"blanks only", "   ", ""},
      {"leading blanks skipped", "  all", "ALL"},
      {"a leading tab is kept", "\tall", "\tALL"},
      {"trailing and inner blanks stay", "a=1 0 ", "A=1 0 "},
      {"cut at CR", "cdrom\rjunk", "CDROM"},
      {"cut at NUL", std::string("all\0x", 5), "ALL"},
      {"only a to z change", "c:\\\xe4z\\pic.gif", "C:\\\xe4Z\\PIC.GIF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildCommandTail(c.raw), c.expected);
  }
}

// The mode, and what of the tail the mode works with: the text behind the
// first "A=", the whole tail as the picture's path.
TEST(ChooseRunMode, FirstMatchingTestDecides) {
  // "A=" wins wherever it stands, even inside a directory name: C:\DATA=\PIC.GIF runs as an area
  // with \PIC.GIF as its argument. ALL and CDROM must be the whole tail, so a trailing blank,
  // which BuildCommandTail keeps, leads to the usage screen.
  const struct {
    const char* tail;
    RunMode expected;
    const char* argument;
  } cases[] = {
      {"", RunMode::kUsage, ""},
      {"ALL", RunMode::kAllAreas, ""},
      {"ALL ", RunMode::kUsage, ""},
      {"ALL 3", RunMode::kUsage, ""},
      {"A=10", RunMode::kOneArea, "10"},
      {"XA=10", RunMode::kOneArea, "10"},
      {"A=1 A=2", RunMode::kOneArea, "1 A=2"},
      {"C:\\DATA=\\PIC.GIF", RunMode::kOneArea, "\\PIC.GIF"},
      {"C:\\WC\\GIFS\\PIC.GIF", RunMode::kSingleFile, "C:\\WC\\GIFS\\PIC.GIF"},
      {"C:\\X.GIF\\Y.TXT", RunMode::kSingleFile, "C:\\X.GIF\\Y.TXT"},
      {"C:\\GIFS\\PIC?.GIF", RunMode::kUsage, ""},
      {"*.GIF", RunMode::kUsage, ""},
      {"CDROM", RunMode::kCurrentDirectory, ""},
      {"CDROM ", RunMode::kUsage, ""},
      {"CD-ROM", RunMode::kUsage, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const ModeChoice choice = ChooseRunMode(c.tail);
    EXPECT_EQ(choice.mode, c.expected);
    EXPECT_EQ(choice.argument, c.argument);
  }
}

}  // namespace
}  // namespace kaplor::run
