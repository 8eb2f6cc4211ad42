// What the run modes share for the whole run.
#pragma once

#include <cstdint>
#include <string>

namespace kaplor::run {

// Unlike other fields, the run-wide state keeps the mixed-case names it has
// always had in this program (AreaNumber, MaxLineWidth).
struct RunState {
  // NOLINTBEGIN(readability-identifier-naming)
  std::string CommandTail;
  std::string NodeId;
  std::int16_t AreaNumber = 0;    // 1-based area being processed; 0 = none
  std::int16_t AreaCount = 0;     // records of FILEAREA.DAT
  std::int16_t MaxLineWidth = 0;  // widest line of the listing handed on
  // NOLINTEND(readability-identifier-naming)
};

}  // namespace kaplor::run
