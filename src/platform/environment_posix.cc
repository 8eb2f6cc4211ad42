// The POSIX side of the environment: the entries of `environ`.
#include <unistd.h>

#include "platform/environment.h"

extern char** environ;

namespace kaplor::platform {
namespace {

std::vector<std::string> CopyEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace

const std::vector<std::string>& EnvironmentEntries() {
  // Copied at first use, so later changes by the program cannot reorder it.
  static const std::vector<std::string> entries = CopyEnvironment();
  return entries;
}

}  // namespace kaplor::platform
