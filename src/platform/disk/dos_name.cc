// Only TRULY host-independent code: DOS rules for names and letter case.
#include "platform/disk/dos_name.h"

#include <algorithm>

namespace kaplor::platform {
namespace {

constexpr char kDelete = 127;

bool IsRefusedChar(char c, Wildcards wildcards) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || c == kDelete) return true;
  if (c == '*' || c == '?') return wildcards == Wildcards::kRefused;
  constexpr std::string_view kRefusedMarks = "\"+,:;<=>[]|\\/";
  return kRefusedMarks.find(c) != std::string_view::npos;
}

}  // namespace

char UpperAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAsciiChar);
  return upper;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return UpperAsciiChar(x) == UpperAsciiChar(y); });
}

bool IsRefusedDosName(std::string_view name, Wildcards wildcards) {
  if (name.empty()) return true;
  return std::any_of(name.begin(), name.end(), [wildcards](char c) { return IsRefusedChar(c, wildcards); });
}

}  // namespace kaplor::platform
