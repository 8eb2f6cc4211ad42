// The texts that mark a comment line as boilerplate rather than a
// description: notices of rights, distribution terms, titles, file names.
#pragma once

#include <string_view>

namespace kaplor::pictures {

// Whether the line holds any boilerplate text anywhere, looked at in one
// pass: " CIS" and "opyright" in exactly that spelling, "FILENAME:",
// "TITLE:", "ALL RIGHTS R", ".GIF", "PROHIBITED" and "DISTRIBUTION" in any
// case of the letters a to z. The comment's lines are tested as they are
// kept: trimmed, of characters 32 to 127 only.
bool HoldsBoilerplate(std::string_view line);

}  // namespace kaplor::pictures
