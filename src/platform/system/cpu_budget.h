// How many threads the host layer starts for work it spreads over cores:
// sized by the cores this process may run on, not those the machine has.
#pragma once

#include <cstddef>

namespace kaplor::platform {

// The cores the process may run on (its affinity, as taskset or a container
// leaves it); 1 when they cannot be told.
std::size_t UsableCores();

// How many workers read ahead from the start on that many cores: none on
// one core, since there is nothing to overlap.
std::size_t ReadAheadWorkersFor(std::size_t cores);

}  // namespace kaplor::platform
