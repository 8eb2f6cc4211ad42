#include "platform/pc_keys.h"

#include <array>

namespace kaplor::platform {

namespace {

// ANSI colour number of each PC palette index 0 to 7 (brown is ANSI yellow).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Scan code of a cursor or function key named by the final letter of a CSI
// or SS3 sequence ("\x1b[A", "\x1bOP", "\x1b[1;5A"); 0 for any other.
int LetterScanCode(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return 72;
    case 'B': return 80;
    case 'C': return 77;
    case 'D': return 75;
    case 'H': return 71;
    case 'F': return 79;
    case 'P': return 59;
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    default: return 0;
  }
}

// Scan code of a "\x1b[<n>~" key, n the first parameter; 0 for an unknown n.
int TildeScanCode(std::string_view parameters) {
  int number = 0;
  for (const char c : parameters) {
    if (c < '0' || c > '9' || number > 99) break;
    number = number * 10 + (c - '0');
  }
  switch (number) {
    case 1: case 7: return 71;
    case 4: case 8: return 79;
    case 2: return 82;
    case 3: return 83;
    case 5: return 73;
    case 6: return 81;
    case 23: return 133;
    case 24: return 134;
    default: break;
  }
  if (number >= 11 && number <= 15) return 59 + (number - 11);
  if (number >= 17 && number <= 21) return 64 + (number - 17);
  return 0;
}

}  // namespace

std::string ExtendedKey(int scan_code) {
  return std::string{'\0', static_cast<char>(static_cast<unsigned char>(scan_code))};
}

std::string CsiKey(std::string_view parameters, unsigned char final_byte) {
  return ExtendedKey(final_byte == '~' ? TildeScanCode(parameters) : LetterScanCode(final_byte));
}

std::string Ss3Key(unsigned char final_byte) { return ExtendedKey(LetterScanCode(final_byte)); }

std::string SgrColours(int foreground, int background) {
  const int fg = foreground & 15;
  const int fg_code = (fg < 8 ? 30 : 90) + kAnsiColour[static_cast<std::size_t>(fg & 7)];
  const int bg_code = 40 + kAnsiColour[static_cast<std::size_t>(background & 7)];
  return "\x1b[" + std::to_string(fg_code) + ";" + std::to_string(bg_code) + "m";
}

}  // namespace kaplor::platform
