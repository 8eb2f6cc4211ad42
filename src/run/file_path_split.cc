/*
 * Splits a path at its last backslash by searching the reversed text and turning both parts back.
 */
#include "run/file_path_split.h"

namespace kaplor::run {

std::string ReverseText(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

SplitPath SplitFilePath(std::string_view command_tail, const std::function<std::string()>& current_directory) {
  const std::string reversed = ReverseText(command_tail);
  // C:\A\B.GIF reverses to FIG.B\A\:C, so p is 5 and the first five characters give B.GIF.
  const std::size_t p = reversed.find('\\');
  if (p == std::string::npos) return {current_directory(), std::string(command_tail)};
  return {ReverseText(std::string_view(reversed).substr(p)), ReverseText(std::string_view(reversed).substr(0, p))};
}

}  // namespace kaplor::run
