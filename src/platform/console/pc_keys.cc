#include "platform/console/pc_keys.h"

#include <array>

namespace kaplor::platform {

namespace {

// ANSI colour number of each PC palette index 0 to 7 (brown is ANSI yellow).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Scan code of a cursor or function key named by the final letter of a CSI
// or SS3 sequence ("\x1b[A", "\x1bOP", "\x1b[1;5A"); 0 for any other.
int LetterScanCode(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return kScanF1;
    case 'Q': return kScanF2;
    case 'R': return kScanF3;
    case 'S': return kScanF4;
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
    case 1:
    case 7: return kScanHome;
    case 4:
    case 8: return kScanEnd;
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: break;
  }
  // F1 to F5 are 11 to 15, F6 to F10 17 to 21.
  if (number >= 11 && number <= 15) return kScanF1 + (number - 11);
  if (number >= 17 && number <= 21) return kScanF6 + (number - 17);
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
