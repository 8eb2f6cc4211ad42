// Taking the uploaded picture's path apart.
#pragma once

#include <string>
#include <string_view>

namespace kaplor::run {

// The characters of the text in reverse order.
std::string ReverseText(std::string_view text);

struct SplitPath {
  std::string directory;  // up to and including the last backslash
  std::string file_name;  // what follows it, possibly nothing
};

// The command tail up to its last backslash and the rest; without a
// backslash, the current directory (its DOS text with a backslash added)
// and the whole tail. Nothing is trimmed.
SplitPath SplitFilePath(std::string_view command_tail, std::string_view current_directory);

}  // namespace kaplor::run
