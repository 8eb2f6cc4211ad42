/*
 * Checks how a value is looked up in a list of environment entries, which values are accepted as a
 * node id, and how the work file's name is built from one.
 */
#include "bbs/node_identity.h"

#include <gtest/gtest.h>

namespace kaplor::bbs {
namespace {

// The stored names are compared without changing their case, while the value found is upper-cased.
// The byte \xe4 comes back unchanged.
TEST(GetEnvValue, MatchesTheNameAskedForByteForByteInStoredOrder) {
  const struct {
    const char* name;
    std::vector<std::string> entries;
    std::string expected;
  } cases[] = {
      {"no entries", {}, ""},
      {"value upper-cased", {"PATH=/bin", "WCNODEID=ab1"}, "AB1"},
      {"blanks and other bytes kept", {"WCNODEID= 3 \xe4"}, " 3 \xe4"},
      {"lower-case entry name does not match", {"wcnodeid=5"}, ""},
      {"longer name does not match", {"WCNODEIDX=5"}, ""},
      {"first match wins", {"WCNODEID=1", "WCNODEID=2"}, "1"},
      {"later = belongs to the value", {"WCNODEID=A=B"}, "A=B"},
      {"an empty entry ends the block", {"", "WCNODEID=4"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetEnvValue(c.entries, "WCNODEID"), c.expected);
  }
}

// Only the name asked for is folded: "comspec" finds COMSPEC, whereas a stored "wcnodeid" is not
// found above.
TEST(GetEnvValue, UpperCasesTheNameAskedFor) {
  EXPECT_EQ(GetEnvValue({"COMSPEC=C:\\command.com"}, "comspec"), "C:\\COMMAND.COM");
}

// Bytes above 127 are accepted, but DEL, blanks, dots, separators, wildcards and the empty string
// are not.
TEST(IsUsableNodeId, RefusesWhatCannotStandInAFileNameOrCommand) {
  for (const char* good : {"TMP", "2", "NODE12", "A-B", "\xe4"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(IsUsableNodeId(good));
  }
  for (const char* bad :
       {"1 2", "..", "A.B", "X\\Y", "X/Y", "C:", "*", "?", "A|B", "A>B", "A;B", "A\"B", "\x7f", "A\tB", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsUsableNodeId(bad));
  }
}

TEST(WorkFileName, IsKaplorWithTheNodeAsExtension) { EXPECT_EQ(WorkFileName("2"), "KAPLOR.2"); }

}  // namespace
}  // namespace kaplor::bbs
