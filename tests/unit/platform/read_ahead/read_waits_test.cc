#include "platform/read_ahead/read_waits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kaplor::platform::read_ahead {
namespace {

// A run of reads: so many of them, each waiting or not.
struct Reads {
  int reads;
  bool waited;
};

struct Case {
  const char* what;
  std::vector<Reads> reads;
  bool wait_calming;  // the judgement where it calms after a quiet run
  bool wait_never;    // where it never calms
};

// Sequences of reads and the judgement after the last of each, for the
// table's judge (which calms after 256 reads in a row that did not wait)
// and the pool's (which never does).
TEST(ReadWaits, JudgesTheShareOfTheLastReadsThatWaited) {
  const std::vector<Case> cases = {
      {"no reads", {}, false, false},
      {"15 waits are too few", {{15, true}}, false, false},
      {"16 waits in a row", {{16, true}}, true, true},
      {"16 waits in 64 reads: one in four", {{48, false}, {16, true}}, true, true},
      {"16 waits in 65 reads: fewer than one in four", {{49, false}, {16, true}}, false, false},
      {"waits spread one in four",
       {{3, false}, {1, true}, {3, false}, {1, true}, {3, false}, {1, true}, {3, false}, {1, true},
        {3, false}, {1, true}, {3, false}, {1, true}, {3, false}, {1, true}, {3, false}, {1, true},
        {3, false}, {1, true}, {3, false}, {1, true}, {3, false}, {1, true}, {3, false}, {1, true},
        {3, false}, {1, true}, {3, false}, {1, true}, {3, false}, {1, true}, {3, false}, {1, true}},
       true,
       true},
      // Judged over blocks of 256: waits of an earlier block do not count.
      {"15 waits, a new block, 15 waits", {{15, true}, {241, false}, {15, true}}, false, false},
      {"16 waits at the end of a block of 256", {{240, false}, {16, true}}, false, false},
      {"16 waits at the start of the next block", {{256, false}, {16, true}}, true, true},
      // Once the reads wait, a run of 255 that did not keeps the judgement;
      // the 256th calms it where it calms.
      {"255 quiet reads after", {{16, true}, {255, false}}, true, true},
      {"256 quiet reads after", {{16, true}, {256, false}}, false, true},
      {"many quiet reads after", {{16, true}, {5000, false}}, false, true},
      // Calmed, one wait is enough again, as reads have waited before.
      {"one wait after calming", {{16, true}, {256, false}, {1, true}}, true, true},
      {"one wait never having waited", {{1, true}}, false, false},
      {"calmed again", {{16, true}, {256, false}, {1, true}, {256, false}}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadWaits calming(ReadWaits::Calming::kAfterAQuietRun);
    ReadWaits never(ReadWaits::Calming::kNever);
    for (const Reads& run : c.reads) {
      for (int i = 0; i < run.reads; ++i) {
        calming.Count(run.waited);
        never.Count(run.waited);
      }
    }
    EXPECT_EQ(calming.Wait(), c.wait_calming);
    EXPECT_EQ(never.Wait(), c.wait_never);
  }
}

}  // namespace
}  // namespace kaplor::platform::read_ahead
