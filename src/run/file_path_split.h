// Taking the uploaded picture's path apart.
#pragma once

#include <functional>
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
// and the whole tail. Nothing is trimmed. The current directory is asked
// for only without a backslash: a path that names its directory needs no
// DOS name for the current one.
SplitPath SplitFilePath(std::string_view command_tail, const std::function<std::string()>& current_directory);

}  // namespace kaplor::run
