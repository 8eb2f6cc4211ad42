// The POSIX side of the bridge's messages: one write to standard error.
#include <unistd.h>

#include <string>

#include "bridge/bridge_log.h"

namespace kaplor::bridge {

void Log(std::string_view line) {
  std::string text = "kaplor-bridge: ";
  text += line;
  text += '\n';
  const ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  static_cast<void>(ignored);
}

}  // namespace kaplor::bridge
