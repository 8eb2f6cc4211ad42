// The POSIX side of the environment: the entries of `environ`.
#include <unistd.h>

#include "platform/system/environment.h"

extern char** environ;

namespace kaplor::platform {

std::vector<std::string> ReadEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace kaplor::platform
