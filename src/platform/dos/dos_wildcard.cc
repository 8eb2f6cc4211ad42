// Only TRULY host-independent code: DOS wildcard matching.
#include "platform/dos/dos_wildcard.h"

#include <utility>

#include "platform/dos/dos_name.h"

namespace kaplor::platform {
namespace {

// Name part and extension, split at the last dot; no dot, no extension.
std::pair<std::string_view, std::string_view> SplitAtLastDot(std::string_view text) {
  const auto dot = text.rfind('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

// Whether what is left of a pattern part can match nothing: only "?"s up to
// its end or up to a "*".
bool MatchesEmpty(std::string_view pattern) {
  for (char c : pattern) {
    if (c == '*') return true;
    if (c != '?') return false;
  }
  return true;
}

bool MatchesPart(std::string_view pattern, std::string_view name) {
  std::size_t at = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    const char c = pattern[p];
    // What follows "*" within its part is never looked at, as in DOS.
    if (c == '*') return true;
    if (at == name.size()) return MatchesEmpty(pattern.substr(p));
    if (c != '?' && UpperAsciiChar(c) != UpperAsciiChar(name[at])) return false;
    ++at;
  }
  return at == name.size();
}

}  // namespace

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  const auto [pattern_name, pattern_extension] = SplitAtLastDot(pattern);
  const auto [entry_name, entry_extension] = SplitAtLastDot(name);
  return MatchesPart(pattern_name, entry_name) && MatchesPart(pattern_extension, entry_extension);
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

}  // namespace kaplor::platform
