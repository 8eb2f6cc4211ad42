// DOS wildcard matching, with no system call.
#pragma once

#include <string_view>

namespace kaplor::platform {

// Whether a directory entry's name matches a search pattern as DOS matches:
// both are split at their last dot into a name part and an extension (no
// dot: an empty extension) and the parts are matched separately, letters
// without regard to case; "*" matches the rest of its part, "?" one
// character or, at the end of a part, none.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// Whether the text holds "*" or "?".
bool HasWildcard(std::string_view text);

}  // namespace kaplor::platform
