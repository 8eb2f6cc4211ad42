// How many threads the host layer starts for work it spreads over cores:
// sized by the cores this process may run on, not those the machine has.
#pragma once

#include <cstddef>

namespace kaplor::platform {

// The cores the process may run on (its affinity, as taskset or a container
// leaves it); 1 when they cannot be told.
std::size_t UsableCores();

// The most workers that ever read ahead, however many cores there are and
// however the pool grows once the reads wait for the disk: enough requests
// in flight for a disk that serves many at once (a thread waiting for the
// disk costs no core).
inline constexpr std::size_t kMostReadAheadWorkers = 32;

// How many workers read ahead from the start on that many cores: none on
// one core, since there is nothing to overlap.
std::size_t ReadAheadWorkersFor(std::size_t cores);

}  // namespace kaplor::platform
