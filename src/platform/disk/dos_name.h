// DOS rules for names and texts, with no system call.
#pragma once

#include <string>
#include <string_view>

namespace kaplor::platform {

// The character with a to z made A to Z.
char UpperAsciiChar(char c);

// The text with a to z made A to Z; every other byte stays as it is.
std::string UpperAscii(std::string_view text);

// Whether a and b are equal when the letters a to z and A to Z are taken as
// equal (the only case folding DOS knows).
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

enum class Wildcards { kRefused, kAllowed };

// Whether DOS refuses the name (one path component): a control character or
// DEL, a double quote, one of + , : ; < = > [ ] |, a separator, or * and ?
// unless a search allows them. An empty name is refused.
bool IsRefusedDosName(std::string_view name, Wildcards wildcards);

}  // namespace kaplor::platform
