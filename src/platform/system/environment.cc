// Only TRULY host-independent code: looking an entry up in environment
// entries kept as texts.
#include "platform/system/environment.h"

namespace kaplor::platform {

std::optional<std::string_view> FindEnvEntry(const std::vector<std::string>& entries, std::string_view key) {
  for (const std::string& entry : entries) {
    if (entry.empty()) break;
    if (entry.starts_with(key)) return std::string_view(entry).substr(key.size());
  }
  return std::nullopt;
}

}  // namespace kaplor::platform
