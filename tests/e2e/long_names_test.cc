// Long host names as the board's DOS sees them: a collection copied from a
// modern disk is described under DOSBox's short names, in their columns,
// and a path may name it by them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace kaplor::e2e {
namespace {

constexpr std::string_view kScanning = "\nScanning current directory.\n";
constexpr const char* kDisc = "CDROM/Disc Two Pictures";

// The golden description of a fixture, under another name.
std::string DescribedAs(std::string_view fixture, std::string_view name) {
  std::istringstream lines(Fixture("golden/all_fixtures.txt"));
  std::string described;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(' ')) inside = line.starts_with(std::string(fixture) + ' ');
    if (!inside) continue;
    if (!line.starts_with(' ')) line = std::string(name) + std::string(14 - name.size(), ' ') + line.substr(14);
    described += line + '\n';
  }
  if (described.empty()) ADD_FAILURE() << "no golden description of " << fixture;
  return described;
}

// The pictures of a copied disc, and the names DOSBox gives them there.
void PutDisc(const TempBoard& board) {
  board.PutFixture(std::string(kDisc) + "/averylongname.gif", "SUNSET.GIF");
  board.PutFixture(std::string(kDisc) + "/LONG PICTURE NAME.GIF", "HARBOR.GIF");
  board.PutFixture(std::string(kDisc) + "/a.b.c.gif", "MISTY.GIF");
  board.PutFixture(std::string(kDisc) + "/lake.gif", "lake.gif");
}

std::string DiscListing() {
  return DescribedAs("SUNSET.GIF", "AVERYL~1.GIF") + DescribedAs("MISTY.GIF", "A~1.GIF") +
         DescribedAs("LAKE.GIF", "LAKE.GIF") + DescribedAs("HARBOR.GIF", "LONGPI~1.GIF");
}

TEST(LongNames, CdromListsThemByTheirShortNames) {
  TempBoard board;
  PutDisc(board);
  RunResult run = RunKaplor(board, {"cdrom"}, {.directory = kDisc, .input = "LIST.TXT\r"});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  std::optional<std::string> rest = AfterBanner(run.output);
  if (rest) {
    EXPECT_EQ(*rest, std::string(kScanning) + Prompt() + "LIST.TXT\n" + std::string(kClosingLines));
  }
  EXPECT_EQ(board.Read(std::string(kDisc) + "/LIST.TXT"), DiscListing());
}

// The output file may be named by a short name too: it is appended to.
TEST(LongNames, CdromOutputNamedByAShortName) {
  TempBoard board;
  PutDisc(board);
  board.Put("CDROM/previous listing.txt", "Earlier\r\n");
  RunResult run = RunKaplor(board, {"CDROM"}, {.directory = kDisc, .input = "..\\PREVIO~1.TXT\r"});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(board.Read("CDROM/previous listing.txt"), "Earlier\r\n" + DiscListing());
  EXPECT_EQ(board.List("CDROM"), (std::vector<std::string>{"Disc Two Pictures", "previous listing.txt"}));
}

// The batch file passes the path as DOS names it; the area's directory is
// stored the same way.
TEST(LongNames, SingleFileByShortNames) {
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"as DOS names it", "C:\\CDROM\\DISCTW~1\\AVERYL~1.GIF"},
      {"typed in lower case", "c:\\cdrom\\disctw~1\\averyl~1.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    PutDisc(board);
    board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({{.name = "Other", .paths = {"C:\\WC\\"}},
                                                    {.name = "Disc two", .paths = {"C:\\CDROM\\DISCTW~1\\"}}}));
    RunResult run =
        RunKaplor(board, {c.path}, {.directory = "WC", .comspec = board.PutStandInComspec("BIN/WCPROC").string()});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, std::string(kClosingLines));
    }
    const std::vector<CommandProcessorRun> runs = board.CommandProcessorRuns();
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"/C", "WCFILE /D:KAPLOR.TMP /A:2 /P:1,12,15,40 /E /K /C /F /T"}));
    EXPECT_EQ(runs[0].listing, DescribedAs("SUNSET.GIF", "AVERYL~1.GIF"));
  }
}

}  // namespace
}  // namespace kaplor::e2e
