/*
 * Compares what the operator sees, as plain text. FakeConsole writes colour changes, clears and
 * waits into the same string as the text, so one comparison covers both the wording and the order
 * of the steps.
 */
#include "run/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "test_support/fake_console.h"

namespace kaplor::run {
namespace {

using platform::DosError;
using platform::DosFailure;
using platform::DosOperation;

TEST(ErrorReportLine, NamesTheErrorTheModuleAndAnAddress) {
  // The last four digits match the error's number in hexadecimal: 53 for a missing file gives
  // 0035, and 75 for an access error gives 004B.
  EXPECT_EQ(ErrorReportLine(DosFailure(DosError::kFileNotFound, DosOperation::kDelete)),
            "File not found in module KAPLOR   at address 0008:0035");
  EXPECT_EQ(ErrorReportLine(DosFailure(DosError::kPathFileAccessError, DosOperation::kOpenAppend)),
            "Path/File access error in module KAPLOR   at address 0004:004B");
}

TEST(ShowErrorReport, WaitsForAKeyOnlyOnTheConsole) {
  const DosFailure failure(DosError::kDiskFull, DosOperation::kWrite);
  // A fresh FakeConsole is not interactive, so this one stands for redirected output: the report
  // must end without the prompt and the wait.
  testing::FakeConsole redirected;
  ShowErrorReport(redirected, failure);
  EXPECT_EQ(redirected.screen, "\nDisk full in module KAPLOR   at address 0006:003D\n");

  testing::FakeConsole console;
  console.interactive = true;
  ShowErrorReport(console, failure);
  EXPECT_EQ(console.screen,
            "\nDisk full in module KAPLOR   at address 0006:003D\n\nHit any key to return to system\n{wait}\n");
}

TEST(ShowBanner, ClearsInGreyThenYellowBannerThenCyanNoticeAndLeavesBrightWhite) {
  testing::FakeConsole console;
  ShowBanner(console);
  EXPECT_TRUE(
      console.screen.starts_with("{7,0}{clear}{14,0}\nKAPLOR v1.0, A WildCat 3.5x GIF comment inserter.\n{11,0}\n"))
      << console.screen;
  EXPECT_TRUE(console.screen.ends_with("\n\n{15,0}")) << console.screen;
  // Counting line ends catches a line added or lost in the middle of the banner, which the two
  // checks above don't compare.
  EXPECT_EQ(std::count(console.screen.begin(), console.screen.end(), '\n'), 6);
}

TEST(ShowUsage, KeepsItsColumns) {
  testing::FakeConsole console;
  ShowUsage(console);
  std::istringstream screen(console.screen);
  std::vector<std::string> rows;
  for (std::string row; std::getline(screen, row);) rows.push_back(row);
  // An assertion, not an expectation, because the fixed indexes below would run past the end of a
  // shorter list.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0], "{10,0}");
  EXPECT_EQ(rows[1], "Calling syntax is as follows: ");
  // The descriptions must line up at index 33 with a blank before them. The program's name is
  // looked for at index 5 in the first four rows; the fifth is checked for its length and the
  // description column alone.
  const std::size_t lengths[] = {76, 73, 79, 80, 64};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string& row = rows[3 + i];
    EXPECT_EQ(row.size(), lengths[i]);
    if (i < 4) {
      EXPECT_EQ(row.substr(5, 6), "KAPLOR");
    }
    EXPECT_NE(row[33], ' ');
    EXPECT_EQ(row[32], ' ');
  }
  EXPECT_EQ(rows[9], " * (Must be executed from the main WILDCAT subdirectory for this mode to work.)");
}

TEST(ShowClosingLines, AreGreyBetweenEmptyLines) {
  testing::FakeConsole console;
  ShowClosingLines(console);
  EXPECT_EQ(console.screen, "{7,0}\nThat's all, folks!\n\n");
}

}  // namespace
}  // namespace kaplor::run
