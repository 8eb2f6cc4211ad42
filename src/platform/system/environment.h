// The process environment as DOS keeps it: entries in their stored order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::platform {

// Every entry "NAME=value" of the process environment, in stored order, as
// it was at the program's start; the entry reads it once and hands it on.
std::vector<std::string> ReadEnvironment();

// The rest of the first environment entry that begins with the key (a name
// and "="), compared byte for byte in stored order; nothing when none does.
// An empty entry ends the environment, as in a DOS environment block.
std::optional<std::string_view> FindEnvEntry(const std::vector<std::string>& entries, std::string_view key);

}  // namespace kaplor::platform
