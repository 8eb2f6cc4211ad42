// The process's own share of the machine's cores, from its affinity mask.
#include <sched.h>

#include "platform/system/cpu_budget.h"
#include "platform/system/host_calls_posix.h"

namespace kaplor::platform {

std::size_t UsableCores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (host::AllowedCpus(&cpus) != 0) return 1;
  const int count = CPU_COUNT(&cpus);
  return count > 1 ? static_cast<std::size_t>(count) : 1;
}

}  // namespace kaplor::platform
