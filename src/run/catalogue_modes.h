// The modes that work through FILEAREA.DAT: every area, one area, one
// uploaded picture. None returns.
#pragma once

#include <string_view>

#include "run/run_modes.h"

namespace kaplor::run {

[[noreturn]] void AllAreasMode(RunContext& run);
// area_text: what follows "A=" in the command tail.
[[noreturn]] void OneAreaMode(RunContext& run, std::string_view area_text);
// picture_path: the command tail, the uploaded picture's DOS path.
[[noreturn]] void SingleFileMode(RunContext& run, std::string_view picture_path);

}  // namespace kaplor::run
