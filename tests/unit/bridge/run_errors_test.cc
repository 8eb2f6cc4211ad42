/*
 * Checks how a stream of error text, cut anywhere into pieces, is put together into lines of
 * bounded length. Feed returns the lines that a piece completes, and Finish returns an unfinished
 * last line, so LinesOf must call it after the last piece.
 */
#include "bridge/run_errors.h"

#include <gtest/gtest.h>

namespace kaplor::bridge {
namespace {

using Lines = std::vector<std::string>;

// The lines of the pieces fed in turn, then the end.
Lines LinesOf(const std::vector<std::string>& pieces) {
  ErrorLines errors;
  Lines lines;
  for (const std::string& piece : pieces) {
    for (std::string& line : errors.Feed(piece)) lines.push_back(std::move(line));
  }
  // Finish gives nothing when the text ended with a line end, so "a\n" yields one line and no
  // empty second one.
  if (std::optional<std::string> last = errors.Finish()) lines.push_back(std::move(*last));
  return lines;
}

TEST(ErrorLines, WholeLinesHoweverTheyComeAndNoneBeyondTheBound) {
  // A line of exactly this length passes uncut; one byte more and it is cut here, with " ..."
  // added beyond the bound.
  const std::string full(kMaxErrorLine, 'x');
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    Lines lines;
  } cases[] = {
      {"one line", {"kaplor: cannot delete X: read-only\n"}, {"kaplor: cannot delete X: read-only"}},
      {"a line in pieces", {"kap", "lor: a", "\nkaplor: b\n"}, {"kaplor: a", "kaplor: b"}},
      {"empty lines kept", {"\n\na\n"}, {"", "", "a"}},
      {"the last line without its end", {"a\nb"}, {"a", "b"}},
      {"a line of the bound itself", {full + "\n"}, {full}},
      {"a line of the bound, its end apart", {full, "\n", "b\n"}, {full, "b"}},
      {"one byte past the bound: cut, the rest dropped", {full + "yz\nb\n"}, {full + " ...", "b"}},
      {"cut in pieces", {full.substr(0, 10), full.substr(10), "y", "zzz", "\nb"}, {full + " ...", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesOf(c.pieces), c.lines);
  }
}

TEST(ErrorLines, AStreamWithoutLineEndsHoldsNoMoreThanTheBound) {
  ErrorLines errors;
  const std::string megabyte(1 << 20, 'x');
  Lines lines;
  for (int i = 0; i < 8; ++i) {
    for (std::string& line : errors.Feed(megabyte)) lines.push_back(std::move(line));
  }
  // No line end has come and Finish has not run yet: the cut line is handed out once the bound is
  // passed, and the rest of the eight megabytes is dropped.
  EXPECT_EQ(lines, (Lines{std::string(kMaxErrorLine, 'x') + " ..."}));
  EXPECT_EQ(errors.Finish(), std::nullopt);
}

}  // namespace
}  // namespace kaplor::bridge
