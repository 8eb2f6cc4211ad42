#include "platform/system/cpu_budget.h"

#include <algorithm>

namespace kaplor::platform {

namespace {

// While the files are in memory, one worker for every two cores: more only
// wait on each other and take the cores the program's thread needs. At
// least four, since the workers also describe the pictures and the pool
// grows only once reads wait for the disk; but fewer than there are cores,
// since the program's thread reads and describes what the workers have not
// begun: on two cores a second worker only took turns with the two (warm,
// 0.84 of the least work against 0.77 with one), on four a fourth (0.60
// against 0.56 with three).
constexpr std::size_t kFewestWorkers = 4;

}  // namespace

std::size_t ReadAheadWorkersFor(std::size_t cores) {
  if (cores <= 1) return 0;
  return std::clamp(cores / 2, std::min(cores - 1, kFewestWorkers), kMostReadAheadWorkers);
}

}  // namespace kaplor::platform
