#include "platform/system/cpu_budget.h"

#include <algorithm>

namespace kaplor::platform {

namespace {

// While the files are in memory, one worker for every two cores: more only
// wait on each other and take the cores the program's thread needs.
constexpr std::size_t kFewestWorkers = 4;
constexpr std::size_t kMostWorkers = 32;

}  // namespace

std::size_t ReadAheadWorkersFor(std::size_t cores) {
  if (cores <= 1) return 0;
  return std::clamp(cores / 2, kFewestWorkers, kMostWorkers);
}

}  // namespace kaplor::platform
