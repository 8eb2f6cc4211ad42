// DOS rules for names and texts, with no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::platform {

// The character with a to z made A to Z.
inline char UpperAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

// The positions 0 to count - 1 in the order of their texts (`text` gives
// the text at a position): bytes compared as unsigned values, a text before
// the longer ones it begins (the order of std::string), equal texts in the
// order of their positions.
std::vector<std::uint32_t> OrderByBytes(std::size_t count, const std::function<std::string_view(std::size_t)>& text);

}  // namespace kaplor::platform
