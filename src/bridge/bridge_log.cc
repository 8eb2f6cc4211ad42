// Only TRULY host-independent code: what a log line may hold.
#include "bridge/bridge_log.h"

namespace kaplor::bridge {

std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
  return shown;
}

}  // namespace kaplor::bridge
