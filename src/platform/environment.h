// The process environment as DOS keeps it: entries in their stored order.
#pragma once

#include <string>
#include <vector>

namespace kaplor::platform {

// Every entry "NAME=value" of the process environment, in stored order, as
// it was at the program's start; the entry reads it once and hands it on.
std::vector<std::string> ReadEnvironment();

}  // namespace kaplor::platform
