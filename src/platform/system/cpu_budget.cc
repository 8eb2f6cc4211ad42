#include "platform/system/cpu_budget.h"

#include <algorithm>

namespace kaplor::platform {

namespace {

// While the files are in memory, one worker for every two cores: more only
// wait on each other and take the cores the program's thread needs. At
// least four, since the workers also describe the pictures and the pool
// grows only once reads wait for the disk; but no more than there are
// cores: on two, a third and a fourth worker only took turns with the two
// (warm, a tenth slower), which the program's thread then waited for.
constexpr std::size_t kFewestWorkers = 4;
constexpr std::size_t kMostWorkers = 32;

}  // namespace

std::size_t ReadAheadWorkersFor(std::size_t cores) {
  if (cores <= 1) return 0;
  return std::clamp(cores / 2, std::min(cores, kFewestWorkers), kMostWorkers);
}

}  // namespace kaplor::platform
