/*
 * Checks the exact text of the WCFILE command line made from node, area, width and switches.
 */
#include "output/import_hand_off.h"

#include <gtest/gtest.h>

namespace kaplor::output {
namespace {

TEST(ImportCommand, IsBuiltFromFourPiecesWithNothingBetween) {
  // The node ends the /D name, the area follows /A: and the width is the last number of /P. The
  // row with 32767 shows the largest area number written in full.
  const struct {
    const char* name;
    std::string node;
    std::int16_t area;
    std::int16_t width;
    std::string_view switches;
    std::string expected;
  } cases[] = {
      {"an area", "2", 5, 61, kAreaImportSwitches, "WCFILE /D:KAPLOR.2 /A:5 /P:1,12,15,61 /E  /K /C /F"},
      {"one file", "TMP", 10, 0, kFileImportSwitches, "WCFILE /D:KAPLOR.TMP /A:10 /P:1,12,15,0 /E /K /C /F /T"},
      {"five-digit numbers", "12", 32767, 3511, kAreaImportSwitches,
       "WCFILE /D:KAPLOR.12 /A:32767 /P:1,12,15,3511 /E  /K /C /F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The switches bring their own leading blank, so none is added before them.
    EXPECT_EQ(ImportCommand({c.node, c.area, c.width, c.switches}), c.expected);
  }
  // The switches as WCFILE gets them: two blanks behind /E for an area.
  EXPECT_EQ(kAreaImportSwitches, " /E  /K /C /F");
  EXPECT_EQ(kFileImportSwitches, " /E /K /C /F /T");
}

}  // namespace
}  // namespace kaplor::output
