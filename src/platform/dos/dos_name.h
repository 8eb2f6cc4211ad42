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

// Whether a DOS program in DOSBox 0.74 opens a file by the name (one path
// component, as DOSBox's DIR shows it): every byte is one DOSBox takes in a
// name. That is not the set DOS refuses: DOSBox opens `TREE+A.GIF` and
// names holding * or ?, and of the bytes from 0x80 up it takes five alone.
// An empty name is not opened.
bool IsOpenableDosName(std::string_view name);

// Where the names of a path come from, which decides what refuses them: a
// specification given to the program is refused as DOS refuses names
// ("Bad file name"); a name the program's own search reported, or its own
// working directory, is reached where DOSBox reaches it.
enum class NameOrigin { kSpecified, kFound };

// The positions 0 to count - 1 in the order of their texts (`text` gives
// the text at a position): bytes compared as unsigned values, a text before
// the longer ones it begins (the order of std::string), equal texts in the
// order of their positions.
std::vector<std::uint32_t> OrderByBytes(std::size_t count, const std::function<std::string_view(std::size_t)>& text);

}  // namespace kaplor::platform
