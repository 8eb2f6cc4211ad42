/*
 * Pins down the rules for DOS names: ASCII-only case folding, which names are refused, which can
 * be opened, and the order of a sort by bytes. Most tests are tables whose row name goes into
 * SCOPED_TRACE, so a failure says which row broke. The two name checks answer in opposite senses
 * and do not mirror each other: a plus is refused by the one, yet a name holding it opens by the
 * other. The sort tests compare positions in the input rather than texts, which is what makes the
 * order of equal texts visible.
 */
#include "platform/dos/dos_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace kaplor::platform {
namespace {

TEST(UpperAscii, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(UpperAscii("sunset-1_a.gif"), "SUNSET-1_A.GIF");
  // The brace and the backquote are the ASCII neighbours of 'z' and 'a', so a range one too wide
  // shows here. The bytes 0xE4 and 0xE9 are lower-case letters in Latin-1 and would change under a
  // locale's upper case.
  EXPECT_EQ(UpperAscii("\xe4\xe9z{`"), "\xe4\xe9Z{`");
}

TEST(EqualIgnoringAsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(EqualIgnoringAsciiCase("Sunset.Gif", "SUNSET.GIF"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("SUNSET.GIF", "SUNSET.GI"));
  // In Latin-1 these are the two cases of one letter, 0x20 apart just like 'a' and 'A', so folding
  // by that bit alone would wrongly make them equal.
  EXPECT_FALSE(EqualIgnoringAsciiCase("\xe4", "\xc4"));
  // '[' and '{' differ by the case bit but are no letters.
  EXPECT_FALSE(EqualIgnoringAsciiCase("[", "{"));
}

TEST(IsRefusedDosName, Table) {
  struct Case {
    const char* name;
    std::string_view input;
    // Changes the verdict on star and question mark alone: "*.GIF" passes with kAllowed, but
    // "*+.GIF" is still refused for its plus.
    Wildcards wildcards;
    bool refused;
  };
  // The empty name and the two separators are tried with kAllowed, the laxer setting, so their
  // refusal cannot come from the wildcard rule. Length is no ground for refusal: "my long
  // picture.gif" passes.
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

// What DOSBox 0.74 opened by INT 21h 3Dh, by the name its DIR showed
// (tests/dos/openall.asm over every byte in a name; dos_names.openable
// pins it against DOSBox itself).
TEST(IsOpenableDosName, Table) {
  struct Case {
    const char* name;
    std::string_view input;
    bool opened;
  };
  const Case cases[] = {
      {"plain 8.3 name", "SUNSET.GIF", true},
      {"short name", "BRACKE~1.GIF", true},
      {"punctuation DOS names hold", "!#$%&'()-.@^_`{}~", true},
      {"plus, though DOS refuses it in a name given", "TREE+A.GIF", true},
      {"star and question mark, the file of that name", "P*.G?F", true},
      {"the five high bytes DOSBox takes", "X\xa0\xbd\xe5\xf6\xff.GIF", true},
      {"empty", "", false},
      {"Latin-1 e acute", "CAF\xe9.GIF", false},
      {"UTF-8 e acute", "CAF\xc3\xa9.GIF", false},
      {"UTF-8 a short name keeps", "NA\xc3\xafVE~1.GIF", false},
      {"0x80", "X\x80.GIF", false},
      {"0xFE", "X\xfe.GIF", false},
      {"blank", "A B.GIF", false},
      {"control character", "A\x01.GIF", false},
      {"DEL", "A\x7f.GIF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsOpenableDosName(c.input), c.opened);
  }
  // Every mark DOSBox answered with error 3.
  for (const char mark : std::string_view("\",:;<=>[\\]|")) {
    SCOPED_TRACE(std::string(1, mark));
    // The rest of the name, "P" and ".GIF", is openable, so a refusal can only come from the mark.
    EXPECT_FALSE(IsOpenableDosName(std::string("P") + mark + ".GIF"));
  }
  // Of the bytes from 0x80 up, five.
  int high_opened = 0;
  // The counter is an int because an eight-bit one could never pass 0xff and the loop would not
  // end.
  for (int byte = 0x80; byte <= 0xff; ++byte) {
    high_opened += IsOpenableDosName(std::string("X") + static_cast<char>(byte) + ".GIF") ? 1 : 0;
  }
  // The table's row with 0xA0, 0xBD, 0xE5, 0xF6 and 0xFF shows that these five open; the count
  // shows that no other high byte does.
  EXPECT_EQ(high_opened, 5);
}

// Gives positions, not texts: element k is the index of the text that comes k-th. The callback
// returns views into texts, which outlives the call.
std::vector<std::uint32_t> Order(const std::vector<std::string>& texts) {
  return OrderByBytes(texts.size(), [&texts](std::size_t at) { return std::string_view(texts[at]); });
}

// What std::stable_sort of the texts gives, the order wanted.
std::vector<std::uint32_t> StableOrder(const std::vector<std::string>& texts) {
  std::vector<std::uint32_t> order(texts.size());
  std::iota(order.begin(), order.end(), 0U);
  // Positions start out ascending and the sort is stable, so equal texts stay in input order.
  // std::string compares its chars as unsigned, which puts 0x80 after 'Z'.
  std::stable_sort(order.begin(), order.end(),
                   [&texts](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
  return order;
}

TEST(OrderByBytes, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::uint32_t> order;
  };
  // Twelve bytes is a full 8.3 name (8 + 1 + 3), so rows sit on both sides of that length. In the
  // last row "A" and "A\0" would look alike if padded with zeros, so the length has to decide; the
  // strings there are built with a size because a plain literal would stop at the zero.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"a start before the longer text", {"AB.GIF", "AB", "A", ""}, {3, 2, 1, 0}},
      {"bytes past 127 after ASCII", {"\xE9.GIF", "Z.GIF", "\x80.GIF"}, {1, 2, 0}},
      {"equal texts by position", {"B", "A", "B", "A"}, {1, 3, 0, 2}},
      {"the twelfth byte decides", {"ABCDEFGH.GIG", "ABCDEFGH.GIF"}, {1, 0}},
      {"a text past 12 bytes", {"ABCDEFGH.GIFX", "ABCDEFGH.GIF", "A"}, {2, 1, 0}},
      {"a zero byte inside", {std::string("A\0B", 3), "A", std::string("A\0", 2)}, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Order(c.texts), c.order);
    // Holds the reference to the same hand-written order, since the random test below relies on
    // it.
    EXPECT_EQ(StableOrder(c.texts), c.order);
  }
}

// Many names of a directory, with twins, as keys and, once a long one is
// among them, as texts.
TEST(OrderByBytes, AgreesWithAStableSort) {
  // With a fixed seed this generator yields the same sequence on each run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  const std::string letters = "AB.~1\xE9";
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    // Lengths run from 0 to 12 over six letters, so short texts repeat often: about one in
    // thirteen is empty.
    for (std::size_t n = random() % 13; n > 0; --n) text += letters[random() % letters.size()];
    texts.push_back(text);
  }
  EXPECT_EQ(Order(texts), StableOrder(texts));
  // At 17 bytes this is the one text longer than 12, and the whole list is sorted again with it.
  texts.push_back("A LONGER NAME.GIF");
  EXPECT_EQ(Order(texts), StableOrder(texts));
}

}  // namespace
}  // namespace kaplor::platform
