// The process environment as DOS keeps it: entries in their stored order.
#pragma once

#include <string>
#include <vector>

namespace kaplor::platform {

// Every entry "NAME=value" of the process environment, in stored order.
const std::vector<std::string>& EnvironmentEntries();

}  // namespace kaplor::platform
