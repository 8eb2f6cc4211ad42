/*
 * Checks how a DOS search pattern is held against an entry's name. The rows expect both to be cut
 * at their last dot, with name part and extension matched separately and without regard to case;
 * an entry matches only if both parts do.
 */
#include "platform/dos/dos_wildcard.h"

#include <gtest/gtest.h>

namespace kaplor::platform {
namespace {

TEST(MatchesDosPattern, Table) {
  struct Case {
    const char* name;
    // A pattern without a dot has an empty extension, which takes only entries that have none: "*"
    // finds README but not SUNSET.GIF.
    const char* pattern;
    const char* entry;
    bool matches;
  };
  const Case cases[] = {
      {"star extension", "*.GIF", "SUNSET.GIF", true},
      {"letters without regard to case", "*.gif", "Sunset.GiF", true},
      {"other extension", "*.GIF", "SUNSET.JPG", false},
      {"extension longer than pattern", "*.GIF", "SUNSET.GIFF", false},
      {"no extension against *.GIF", "*.GIF", "README", false},
      {"star dot star takes no extension", "*.*", "README", true},
      {"star alone takes only names without extension", "*", "SUNSET.GIF", false},
      {"star alone, no extension", "*", "README", true},
      {"split at the last dot", "*.GIF", "A.B.GIF", true},
      {"name part holds the earlier dot", "A.B.*", "A.B.GIF", true},
      {"name part with earlier dot differs", "A.*", "A.B.GIF", false},
      {"what follows star is ignored", "S*X.GIF", "SUNSET.GIF", true},
      {"prefix before star must match", "S*.GIF", "MOON.GIF", false},
      {"question mark takes one character", "?UNSET.GIF", "SUNSET.GIF", true},
      {"question mark at end takes none", "SUNSET??.GIF", "SUNSET.GIF", true},
      {"question marks at end take one", "SUNSET??.GIF", "SUNSET1.GIF", true},
      {"question marks at end take no more than their count", "SUNSET??.GIF", "SUNSET123.GIF", false},
      {"question mark inside must take one", "SUN?ET.GIF", "SUNET.GIF", false},
      {"question mark then star at end takes none", "SUNSET?*.GIF", "SUNSET.GIF", true},
      {"question mark in extension at end", "A.GI?", "A.GI", true},
      {"question marks for empty extension", "A.???", "A", true},
      {"exact name", "SUNSET.GIF", "sunset.gif", true},
      {"exact name, one letter more", "SUNSET.GIF", "SUNSETS.GIF", false},
      {"long names are matched whole", "*.GIF", "a very long picture name.gif", true},
      {"trailing dot means empty extension", "README.", "README", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.entry), c.matches);
  }
}

// Either mark is enough, and the last row shows that a drive, separators and a dot do not count as
// wildcards.
TEST(HasWildcard, FindsStarAndQuestionMark) {
  EXPECT_TRUE(HasWildcard("*.GIF"));
  EXPECT_TRUE(HasWildcard("A?.GIF"));
  EXPECT_FALSE(HasWildcard("C:\\PICS\\A.GIF"));
}

}  // namespace
}  // namespace kaplor::platform
