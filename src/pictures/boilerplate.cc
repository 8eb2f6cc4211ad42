#include "pictures/boilerplate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kaplor::pictures {

namespace {

// A text whose presence anywhere in a line makes it boilerplate. A case-exact
// one matches only this very spelling; an any-case one is written in capitals
// and matches the line's letters a to z as their capitals.
struct Boilerplate {
  std::string_view text;
  bool any_case;
};
constexpr std::array<Boilerplate, 8> kBoilerplate = {{
    {" CIS", false},
    {"opyright", false},
    {"FILENAME:", true},
    {"TITLE:", true},
    {"ALL RIGHTS R", true},
    {".GIF", true},
    {"PROHIBITED", true},
    {"DISTRIBUTION", true},
}};
static_assert(kBoilerplate.size() <= 8, "one bit of a byte for each text");

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// For every byte, the texts whose character at `index` it is (either case of
// it for an any-case text).
constexpr std::array<std::uint8_t, 256> TextsWithAt(std::size_t index) {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    const char c = static_cast<char>(byte);
    for (std::size_t k = 0; k < kBoilerplate.size(); ++k) {
      const Boilerplate& b = kBoilerplate[k];
      if ((b.any_case ? UpperAscii(c) : c) == b.text[index]) table[byte] |= static_cast<std::uint8_t>(1U << k);
    }
  }
  return table;
}

// The texts that may begin at a position of a line: those whose first two
// characters are the two there. Almost every position starts none (a first
// character alone, as a 't' or an 'a', would start one often), so the line
// is looked at once, not once per text.
static_assert(std::ranges::all_of(kBoilerplate, [](const Boilerplate& b) { return b.text.size() >= 2; }));
constexpr std::array<std::uint8_t, 256> kFirstIs = TextsWithAt(0);
constexpr std::array<std::uint8_t, 256> kSecondIs = TextsWithAt(1);

bool HoldsAt(std::string_view line, std::size_t at, const Boilerplate& b) {
  if (line.size() - at < b.text.size()) return false;
  for (std::size_t m = 1; m < b.text.size(); ++m) {
    const char c = line[at + m];
    if ((b.any_case ? UpperAscii(c) : c) != b.text[m]) return false;
  }
  return true;
}

}  // namespace

bool HoldsBoilerplate(std::string_view line) {
  for (std::size_t at = 0; at + 1 < line.size(); ++at) {
    for (unsigned texts =
             kFirstIs[static_cast<unsigned char>(line[at])] & kSecondIs[static_cast<unsigned char>(line[at + 1])];
         texts != 0; texts &= texts - 1) {
      if (HoldsAt(line, at, kBoilerplate[static_cast<std::size_t>(std::countr_zero(texts))])) return true;
    }
  }
  return false;
}

}  // namespace kaplor::pictures
