#include "output/listing_writer.h"

#include <gtest/gtest.h>

#include "test_support/fake_console.h"

namespace kaplor::output {
namespace {

TEST(DescriptionLines, LaysOutFixedColumns) {
  const struct {
    const char* name;
    std::string file;
    std::string size;
    pictures::CommentLines lines;
    std::string expected;
    std::int16_t width;
  } cases[] = {
      {"one line",
       "SUNSET.GIF",
       "640x480",
       {"Sunset over the lake"},
       "SUNSET.GIF    640x480 Sunset over the lake\r\n",
       42},
      {"further lines behind 14 blanks",
       "SUNSET.GIF",
       "640x480",
       {"Sunset over the lake", "Scanned at 300 dpi"},
       "SUNSET.GIF    640x480 Sunset over the lake\r\n              Scanned at 300 dpi\r\n",
       42},
      {"8.3 name keeps two blanks", "ABCDEFGH.GIF", "1x1", {"A"}, "ABCDEFGH.GIF  1x1 A\r\n", 19},
      {"short name", "X.GIF", "40000x65535", {"A"}, "X.GIF         40000x65535 A\r\n", 27},
      {"long name keeps two blanks", "LONGER-NAME.GIF", "1x1", {"A"}, "LONGER-NAME.GIF  1x1 A\r\n", 22},
      {"a further line can be the widest",
       "X.GIF",
       "1x1",
       {"A", "0123456789"},
       "X.GIF         1x1 A\r\n              0123456789\r\n",
       24},
      {"no lines, nothing", "X.GIF", "1x1", {}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int16_t width = 0;
    EXPECT_EQ(DescriptionLines(c.file, c.size, c.lines, width), c.expected);
    EXPECT_EQ(width, c.width);
  }
}

TEST(DescriptionLines, NeverLowersTheWidthAlreadyReached) {
  std::int16_t width = 70;
  DescriptionLines("X.GIF", "1x1", {"A"}, width);
  EXPECT_EQ(width, 70);
}

std::deque<std::string> Keys(std::string_view typed) {
  std::deque<std::string> keys;
  for (char c : typed) keys.emplace_back(1, c);
  return keys;
}

TEST(ReadOutputName, ShowsThePromptAndTheFieldInTheirColours) {
  testing::FakeConsole console;
  console.keys = Keys("AB\r");
  EXPECT_EQ(ReadOutputName(console), "AB");
  EXPECT_EQ(console.screen, "{7,0}\nEnter the name of the output file: {0,7}" + std::string(30, ' ') + "{>36}AB\n");
}

TEST(ReadOutputName, EditsTheLine) {
  const struct {
    const char* name;
    std::deque<std::string> keys;
    std::string expected;
  } cases[] = {
      {"backspace drops the last character", Keys("AX\bB\r"), "AB"},
      {"backspace on an empty name does nothing", Keys("\b\bA\r"), "A"},
      {"blank, tab, escape and control keys ignored",
       Keys(" \t\x1b\x01"
            "A\r"),
       "A"},
      {"extended keys ignored", {std::string("\0H", 2), "A", "\r"}, "A"},
      {"127 is taken like a letter", Keys("\x7f\r"), "\x7f"},
      {"bytes above 127 ignored",
       Keys("\xe4"
            "A\r"),
       "A"},
      {"the 31st character is ignored", Keys(std::string(31, 'N') + "\r"), std::string(30, 'N')},
      {"empty name", Keys("\r"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeConsole console;
    console.keys = c.keys;
    EXPECT_EQ(ReadOutputName(console), c.expected);
  }
}

TEST(ReadOutputName, BackspaceBlanksTheCharacterOnScreen) {
  testing::FakeConsole console;
  console.keys = Keys("A\b\r");
  ReadOutputName(console);
  EXPECT_TRUE(console.screen.ends_with("{>36}A{>36} {>36}\n")) << console.screen;
}

TEST(ReadOutputName, IdlesWhileNoKeyWaits) {
  testing::FakeConsole console;
  console.keys = {"", "", "A", "\r"};
  EXPECT_EQ(ReadOutputName(console), "A");
  EXPECT_EQ(console.idles, 2);
}

TEST(ReadOutputName, EndOfInputEndsTheRun) {
  testing::FakeConsole console;
  console.keys = Keys("AB");
  EXPECT_THROW(ReadOutputName(console), platform::EndOfInput);
}

}  // namespace
}  // namespace kaplor::output
