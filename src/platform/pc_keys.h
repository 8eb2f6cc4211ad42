// How a terminal's keys and colours map to the PC's, with no system call.
#pragma once

#include <string>
#include <string_view>

namespace kaplor::platform {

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
