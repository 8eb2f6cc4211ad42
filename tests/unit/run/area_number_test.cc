/*
 * Checks how text becomes a file area number by sending it through ReadNumber and then
 * RoundToArea: one table pairs texts with the value they must yield, the other lists texts that
 * must end in the DOS overflow error.
 */
#include "run/area_number.h"

#include <gtest/gtest.h>

#include "platform/dos/dos_error.h"

namespace kaplor::run {
namespace {

TEST(AreaNumber, ReadsNumbersAsBasicDoes) {
  const struct {
    const char* text;
    std::int16_t expected;
  } cases[] = {
      {"", 0},       {"X", 0},         {"0", 0},           {"-4", -4},         {"0.4", 0},
      {"1.5", 2},    {"2.5", 2},       {"3.5", 4},         {"-2.5", -2},       {"1 0", 10},
      {" \t\n7", 7}, {"1\t2\n3", 123}, {"+5", 5},          {"- 5", -5},        {"12ABC", 12},
      {"1.2.3", 1},  {".5", 0},        {"1E1", 10},        {"15D-1", 2},       {"1 E 2", 100},
      {"2E", 2},     {"E5", 0},        {"&H0A", 10},       {"&HFF", 255},      {"&HFFFF", -1},
      {"&O17", 15},  {"&17", 15},      {"&18", 1},         {"&H", 0},          {"& H0A", 0},
      {"&X", 0},     {"32767", 32767}, {"-32768", -32768}, {"32767.4", 32767}, {"-32768.5", -32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A half goes to the even neighbour, so 1.5 and 2.5 both give 2; &HFFFF fills sixteen signed
    // bits and gives -1.
    EXPECT_EQ(RoundToArea(ReadNumber(c.text)), c.expected);
  }
}

TEST(AreaNumber, BeyondSixteenBitsIsOverflow) {
  for (const char* text : {"32768", "32767.5", "-32769", "1E10", "1E999", "&H10000", "&HFFFFFFFFF"}) {
    SCOPED_TRACE(text);
    try {
      RoundToArea(ReadNumber(text));
      // Reached when nothing was thrown; it records the failure and lets the loop go on.
      ADD_FAILURE() << "no overflow";
    } catch (const platform::DosFailure& failure) {
      EXPECT_EQ(failure.error(), platform::DosError::kOverflow);
    }
  }
}

}  // namespace
}  // namespace kaplor::run
