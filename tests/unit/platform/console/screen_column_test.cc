/*
 * Checks the cursor column after one written byte, with columns counted from 1 to 80.
 */
#include "platform/console/screen_column.h"

#include <gtest/gtest.h>

namespace kaplor::platform {
namespace {

TEST(ScreenColumn, FollowsWhatIsWrittenOnAnEightyColumnScreen) {
  const struct {
    const char* name;
    int column;
    char written;
    // Tab stops lie eight apart at 1, 9, 17 and so on, so a tab from 74 would reach 81, which is
    // column 1 of the next row.
    int expected;
  } cases[] = {
      {"a character advances", 1, 'A', 2},
      {"the character in column 80 wraps to the next row", 80, 'A', 1},
      {"CR", 40, '\r', 1},
      {"LF", 40, '\n', 1},
      {"BS goes back", 40, '\b', 39},
      {"BS stops at column 1", 1, '\b', 1},
      {"BEL stays", 40, '\a', 40},
      {"tab to the next stop", 2, '\t', 9},
      {"tab from a stop", 9, '\t', 17},
      {"tab past column 80 wraps", 74, '\t', 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ColumnAfter(c.column, c.written), c.expected);
  }
  // Columns outside 1 to 80 are pulled to the nearer edge.
  EXPECT_EQ(ReachableColumn(0), 1);
  EXPECT_EQ(ReachableColumn(34), 34);
  EXPECT_EQ(ReachableColumn(81), 80);
}

}  // namespace
}  // namespace kaplor::platform
