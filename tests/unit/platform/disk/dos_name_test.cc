/*
 * Checks the character-level rules for DOS names: ASCII upper-casing, a comparison that ignores
 * ASCII case, and the test that decides whether a name is refused. Bytes above 127 are neither
 * folded nor refused. The refusal test takes a wildcard mode, because '*' and '?' are acceptable
 * only while searching.
 */
#include "platform/disk/dos_name.h"

#include <gtest/gtest.h>

namespace kaplor::platform {
namespace {

TEST(UpperAscii, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(UpperAscii("sunset-1_a.gif"), "SUNSET-1_A.GIF");
  // The backquote (0x60) and '{' (0x7B) are the neighbours of 'a' and 'z', so a range that is off
  // by one would change one of them. Clearing the case bit on bytes above 127 would turn 0xE4 into
  // 0xC4.
  EXPECT_EQ(UpperAscii("\xe4\xe9z{`"), "\xe4\xe9Z{`");
}

TEST(EqualIgnoringAsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(EqualIgnoringAsciiCase("Sunset.Gif", "SUNSET.GIF"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("SUNSET.GIF", "SUNSET.GI"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("\xe4", "\xc4"));
  // '[' and '{' differ by the case bit but are no letters.
  EXPECT_FALSE(EqualIgnoringAsciiCase("[", "{"));
}

TEST(IsRefusedDosName, Table) {
  struct Case {
    const char* name;
    std::string_view input;
    Wildcards wildcards;
    bool refused;
  };
  // The empty name, the backslash and the slash are tried with wildcards allowed, to show that
  // this permission lifts no other refusal.
  const Case cases[] = {
      {"plain 8.3 name", "SUNSET.GIF", Wildcards::kRefused, false},
      {"long name with blanks", "my long picture.gif", Wildcards::kRefused, false},
      {"hyphen, underscore, tilde", "A-B_C~1.GIF", Wildcards::kRefused, false},
      {"byte above 127", "\xe4.GIF", Wildcards::kRefused, false},
      {"empty", "", Wildcards::kAllowed, true},
      {"control character", "A\tB.GIF", Wildcards::kRefused, true},
      {"DEL", "A\x7f.GIF", Wildcards::kRefused, true},
      {"double quote", "A\"B", Wildcards::kRefused, true},
      {"plus", "A+B", Wildcards::kRefused, true},
      {"comma", "A,B", Wildcards::kRefused, true},
      {"colon", "A:B", Wildcards::kRefused, true},
      {"semicolon", "A;B", Wildcards::kRefused, true},
      {"less than", "A<B", Wildcards::kRefused, true},
      {"equals", "A=B", Wildcards::kRefused, true},
      {"greater than", "A>B", Wildcards::kRefused, true},
      {"left bracket", "A[B", Wildcards::kRefused, true},
      {"right bracket", "A]B", Wildcards::kRefused, true},
      {"bar", "A|B", Wildcards::kRefused, true},
      {"backslash", "A\\B", Wildcards::kAllowed, true},
      {"slash", "A/B", Wildcards::kAllowed, true},
      {"star outside a search", "*.GIF", Wildcards::kRefused, true},
      {"question mark outside a search", "A?.GIF", Wildcards::kRefused, true},
      {"star in a search", "*.GIF", Wildcards::kAllowed, false},
      {"question mark in a search", "A?.GIF", Wildcards::kAllowed, false},
      {"refused mark in a search", "*+.GIF", Wildcards::kAllowed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsRefusedDosName(c.input, c.wildcards), c.refused);
  }
}

}  // namespace
}  // namespace kaplor::platform
