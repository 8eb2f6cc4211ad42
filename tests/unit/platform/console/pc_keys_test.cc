/*
 * Checks how terminal escape sequences turn into PC keyboard codes and how PC text colours turn
 * into ANSI colour sequences. The key tests feed parsed pieces of a sequence to CsiKey or Ss3Key
 * and compare the result with the two-byte form that ExtendedKey builds; the colour test goes the
 * other way, from a foreground and background pair to the bytes sent out.
 */
#include "platform/console/pc_keys.h"

#include <gtest/gtest.h>

namespace kaplor::platform {
namespace {

TEST(PcKeys, EscapeSequencesBecomeScanCodes) {
  const struct {
    const char* name;
    char introducer;
    std::string parameters;
    unsigned char final_byte;
    // 0 stands for a sequence with no PC key; the expected answer is then two zero bytes, not an
    // empty string.
    int scan_code;
  } cases[] = {
      {"up", '[', "", 'A', 72},
      {"down", '[', "", 'B', 80},
      {"right", '[', "", 'C', 77},
      {"left", '[', "", 'D', 75},
      {"ctrl+up", '[', "1;5", 'A', 72},
      {"application up", 'O', "", 'A', 72},
      {"home", '[', "", 'H', 71},
      {"home vt", '[', "1", '~', 71},
      {"home rxvt", '[', "7", '~', 71},
      {"end", 'O', "", 'F', 79},
      {"end vt", '[', "4", '~', 79},
      {"insert", '[', "2", '~', 82},
      {"delete", '[', "3", '~', 83},
      {"page up", '[', "5", '~', 73},
      {"page down", '[', "6", '~', 81},
      {"F1", 'O', "", 'P', 59},
      {"F4", 'O', "", 'S', 62},
      {"F1 vt", '[', "11", '~', 59},
      {"F5", '[', "15", '~', 63},
      {"F6", '[', "17", '~', 64},
      {"F10", '[', "21", '~', 68},
      {"F11", '[', "23", '~', 133},
      {"F12", '[', "24", '~', 134},
      {"unknown tilde", '[', "99", '~', 0},
      {"unknown letter", '[', "", 'Z', 0},
      {"shift+F5", '[', "15;2", '~', 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ss3Key takes no parameters, so the column of an 'O' row must stay empty.
    const std::string key = c.introducer == '[' ? CsiKey(c.parameters, c.final_byte) : Ss3Key(c.final_byte);
    // As the PC keyboard gives an extended key: the byte 0, then the scan code.
    EXPECT_EQ(key, std::string({'\0', static_cast<char>(c.scan_code)}));
  }
}

TEST(PcKeys, AnExtendedKeyIsZeroAndTheScanCode) {
  // The length 2 is needed because the text starts with a zero byte, which would otherwise end it
  // at once; 'H' is 72.
  EXPECT_EQ(ExtendedKey(72), std::string("\0H", 2));
  EXPECT_EQ(ExtendedKey(134), std::string("\0\x86", 2));
  EXPECT_EQ(ExtendedKey(0), std::string("\0\0", 2));
}

TEST(PcKeys, ColoursFollowThePcPalette) {
  // 14 is 8 + 6: the 8 means bright and moves the foreground from 30 to 90, and PC 6 is ANSI 3, so
  // 93.
  EXPECT_EQ(SgrColours(14, 0), "\x1b[93;40m");  // yellow is bright brown
  EXPECT_EQ(SgrColours(6, 0), "\x1b[33;40m");   // brown is ANSI yellow
  EXPECT_EQ(SgrColours(0, 7), "\x1b[30;47m");
  EXPECT_EQ(SgrColours(1, 4), "\x1b[34;41m");  // PC blue on PC red
  EXPECT_EQ(SgrColours(11, 0), "\x1b[96;40m");
  EXPECT_EQ(SgrColours(15, 0), "\x1b[97;40m");
}

}  // namespace
}  // namespace kaplor::platform
