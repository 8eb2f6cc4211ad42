// Only TRULY host-independent code: taking DOS paths apart.
#include "platform/dos/dos_path.h"

namespace kaplor::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

DosPath ParseDosPath(std::string_view text) {
  DosPath path;
  if (text.size() >= 2 && text[1] == ':' && IsAsciiLetter(text[0])) {
    path.drive = static_cast<char>(text[0] & ~0x20);
    text.remove_prefix(2);
  }
  path.absolute = !text.empty() && IsSeparator(text.front());
  path.ends_with_separator = !text.empty() && IsSeparator(text.back());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end > start) path.components.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

DirectoryAndName SplitAtLastSeparator(std::string_view text) {
  // Every path opened is cut here: a plain loop, not a search for a set.
  for (std::size_t at = text.size(); at-- > 0;) {
    if (text[at] == '\\' || text[at] == '/') return {text.substr(0, at + 1), text.substr(at + 1)};
  }
  if (text.size() >= 2 && text[1] == ':') return {text.substr(0, 2), text.substr(2)};
  return {{}, text};
}

}  // namespace kaplor::platform
