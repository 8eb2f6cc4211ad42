// The sample board of sample/ as a newcomer runs it: sample/run-sample on a
// copy of the board, with the sample command processor showing each WCFILE
// command instead of running it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAnnounce = "Proccessing Area #";
constexpr std::string_view kCommand = "--- WCFILE would be run as: ";

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct ScriptRun {
  std::string exit_status;  // as the shell printed it
  std::string output;
  std::string errors;
};

// Runs sample/run-sample on the built program with standard input from
// /dev/null, its temporary copy made under `temporary`.
ScriptRun RunSample(const fs::path& harness_files, const fs::path& temporary) {
  const fs::path script = fs::path(KAPLOR_SOURCE_DIR) / "sample" / "run-sample";
  const fs::path out = harness_files / "sample.out";
  const fs::path err = harness_files / "sample.err";
  const fs::path status = harness_files / "sample.status";
  // Nothing of the test's own environment reaches the script or kaplor.
  const std::string command = "env -i PATH=/usr/bin:/bin TMPDIR=" + ShellQuoted(temporary.string()) + " " +
                              ShellQuoted(script.string()) + " " + ShellQuoted(KAPLOR_BINARY) + " </dev/null >" +
                              ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string()) + "; echo $? >" +
                              ShellQuoted(status.string());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string exit_status = ReadHostFile(status);
  if (!exit_status.empty() && exit_status.back() == '\n') exit_status.pop_back();
  return {exit_status, ReadHostFile(out), ReadHostFile(err)};
}

// The area headings and the commands shown, in the order of the screen.
std::vector<std::string> HeadingsAndCommands(const std::string& screen) {
  std::vector<std::string> found;
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kAnnounce) || line.starts_with(kCommand)) found.push_back(line);
  }
  return found;
}

TEST(SampleBoard, EveryActiveAreaIsAnnouncedAndEachDescribedOneImported) {
  TempBoard board;
  const fs::path temporary = board.Private() / "tmp";
  fs::create_directory(temporary);
  ScriptRun run = RunSample(board.Private(), temporary);
  EXPECT_EQ(run.exit_status, "0");
  // Standard error is a file: the run's closing line, and nothing else.
  ASSERT_TRUE(run.errors.ends_with('\n')) << run.errors;
  const std::string closing = run.errors.substr(0, run.errors.size() - 1);
  EXPECT_TRUE(IsClosingLine(closing)) << closing;
  EXPECT_EQ(ClosingLineCounts(closing),
            "ALL: 4 areas taken, 12 pictures found, 8 described, 3 imports run, 0 failed, exit status 0");
  const std::vector<std::string> expected = {
      "Proccessing Area #1: Nature pictures",
      "--- WCFILE would be run as: WCFILE /D:KAPLOR.TMP /A:1 /P:1,12,15,68 /E  /K /C /F",
      "Proccessing Area #3: Space and sky",
      "--- WCFILE would be run as: WCFILE /D:KAPLOR.TMP /A:3 /P:1,12,15,61 /E  /K /C /F",
      "Proccessing Area #4: Missing on disk",
      "Proccessing Area #5: Mixed",
      "--- WCFILE would be run as: WCFILE /D:KAPLOR.TMP /A:5 /P:1,12,15,55 /E  /K /C /F",
  };
  std::optional<std::string> rest = AfterBanner(run.output);
  if (rest) {
    EXPECT_EQ(HeadingsAndCommands(*rest), expected) << *rest;
    EXPECT_TRUE(rest->ends_with(kClosingLines)) << *rest;
  }
  EXPECT_TRUE(fs::is_empty(temporary)) << "the copy of the board was left behind";
  EXPECT_FALSE(fs::exists(fs::path(KAPLOR_SOURCE_DIR) / "sample" / "board" / "WC" / "KAPLOR.TMP"));
}

// What the first area hands on: boilerplate lines gone, the two sub-blocks
// of the long description joined, names in listing order.
TEST(SampleBoard, TheNatureListingIsShownAsWritten) {
  TempBoard board;
  const fs::path temporary = board.Private() / "tmp";
  fs::create_directory(temporary);
  ScriptRun run = RunSample(board.Private(), temporary);
  const std::string expected =
      "--- KAPLOR.TMP holds:\n"
      "FOREST.GIF    128x96 Beech forest in autumn\n"
      "              Morning light through the leaves\n"
      "MEADOW.GIF    120x90 Wild flowers on a mountain meadow in early July\n"
      "              seen from the path that climbs from the village\n"
      "              to the old summer farms above the tree line:\n"
      "              poppies, cornflowers and clover in front,\n"
      "              a wooden fence behind them, and the first\n"
      "              snow fields of the ridge at the top\n"
      "              Taken with a borrowed camera on a windless morning\n"
      "SUNSET.GIF    120x90 Sunset over the lake\n"
      "              Scanned at 300 dpi\n"
      "--- end of KAPLOR.TMP\n"
      "Proccessing Area #3: Space and sky\n";
  EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kaplor::e2e
