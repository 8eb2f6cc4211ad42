#include "platform/system/cpu_budget.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>

namespace kaplor::platform {
namespace {

TEST(CpuBudget, ReadAheadWorkersByCores) {
  struct Case {
    std::size_t cores;
    std::size_t workers;
  };
  // Fewer than four warm workers lost a sixth to a half of the cold speed
  // before the pool grew, but the program's thread reads too, and workers
  // beside it as many as the cores only take turns.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 1},  {3, 2},  {4, 3},   {5, 4},
                        {8, 4}, {9, 4}, {10, 5}, {15, 7}, {64, 32}, {1000, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cores);
    EXPECT_EQ(ReadAheadWorkersFor(c.cores), c.workers);
  }
}

// The count is the process's share, as taskset leaves it, not the machine's.
TEST(CpuBudget, UsableCoresFollowTheAffinity) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(UsableCores(), static_cast<std::size_t>(CPU_COUNT(&before)));
  std::size_t first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t pinned = UsableCores();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1U);
}

}  // namespace
}  // namespace kaplor::platform
