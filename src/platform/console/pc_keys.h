// How a terminal's keys and colours map to the PC's, with no system call.
#pragma once

#include <string>
#include <string_view>

namespace kaplor::platform {

// The keys the program acts on, as the PC keyboard gives them.
constexpr char kCtrlCKey = 3;
constexpr char kBackspaceKey = 8;
constexpr char kEnterKey = 13;
constexpr char kEscKey = 27;

// PC scan codes of the extended keys a terminal can send.
enum ScanCode : int {
  kScanF1 = 59,
  kScanF2 = 60,
  kScanF3 = 61,
  kScanF4 = 62,
  kScanF5 = 63,
  kScanF6 = 64,
  kScanF7 = 65,
  kScanF8 = 66,
  kScanF9 = 67,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
  kScanF11 = 133,
  kScanF12 = 134,
};

// An extended key as the PC keyboard gives it: the character 0 and the scan
// code.
std::string ExtendedKey(int scan_code);

// The PC key for "ESC [ parameters final" (cursor keys, Home, End, Page Up
// and Down, Insert, Delete, F1 to F12, with or without modifiers) and for
// "ESC O final"; the extended key 0 for a sequence the PC has no key for.
std::string CsiKey(std::string_view parameters, unsigned char final_byte);
std::string Ss3Key(unsigned char final_byte);

// The SGR sequence that sets a PC colour pair: foreground 0 to 15 (8 to 15
// the bright forms), background 0 to 7.
std::string SgrColours(int foreground, int background);

}  // namespace kaplor::platform
