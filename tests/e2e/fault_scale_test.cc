// Counts beyond 16 bits: a directory of more pictures than a signed 16-bit
// list could number, and a catalogue of more areas than an area number can
// hold.
#include <gtest/gtest.h>

#include <fstream>

#include "fault_support.h"
#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;
using fault::DescriptionOf;

// A picture of 256 MB that occupies a few KB: the header, a hole, and a
// tail that holds the comment.
void PutSparsePicture(const TempBoard& board, const std::string& relative, const std::vector<std::string>& lines) {
  constexpr std::uintmax_t kSize = 256u << 20;
  const std::string picture = fault::MakePicture(200, 100, lines);
  const std::string tail = picture.substr(picture.size() - 3600);
  board.Put(relative, picture.substr(0, 13));
  fs::resize_file(board.PathOf(relative), kSize - tail.size());
  std::ofstream(board.PathOf(relative), std::ios::binary | std::ios::app) << tail;
}

std::string Numbered(int n) {
  std::string digits = std::to_string(n);
  return "N" + std::string(5 - digits.size(), '0') + digits;
}

// 33,000 pictures too short to be examined, all links to one file, and
// three large described ones at the start, in the middle and at the end of
// the sort order.
TEST(ManyPictures, MoreThan32767AreAllListedAndProbedInOrder) {
  TempBoard board;
  board.Put("SMALL", std::string(100, 'U'));
  board.MakeDirectory("PICS");
  for (int n = 1; n <= 33000; ++n)
    fs::create_hard_link(board.PathOf("SMALL"), board.PathOf("PICS/" + Numbered(n) + ".GIF"));
  const std::vector<std::string> start = {"First in order"};
  const std::vector<std::string> middle = {"Between two of the many", "In the middle"};
  const std::vector<std::string> end = {"Last in order"};
  PutSparsePicture(board, "PICS/A0000.GIF", start);
  PutSparsePicture(board, "PICS/" + Numbered(16500) + "A.GIF", middle);
  PutSparsePicture(board, "PICS/Z9999.GIF", end);

  PipedRun run(board, {"CDROM"}, {.directory = "PICS"});
  ASSERT_TRUE(run.WaitFor("Enter the name of the output file: "));
  run.Type("\\LIST.TXT\r");
  RunResult result = run.Finish();
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output.substr(result.output.size() - kClosingLines.size()), kClosingLines);
  EXPECT_EQ(board.Read("LIST.TXT"), DescriptionOf("A0000.GIF", 200, 100, start) +
                                        DescriptionOf(Numbered(16500) + "A.GIF", 200, 100, middle) +
                                        DescriptionOf("Z9999.GIF", 200, 100, end));
  // Names take a few MB; reading a picture whole would take 256.
  EXPECT_LT(result.max_rss_kb, 64 * 1024);
  EXPECT_EQ(board.List(""), (std::vector<std::string>{"LIST.TXT", "PICS", "SMALL"}));
  EXPECT_EQ(board.List("PICS").size(), 33003u);
}

// Area numbers are signed 16-bit: a catalogue of more records than that
// ends the run before any area is looked at.
TEST(LargeCatalogue, MoreThan32767RecordsIsAnOverflow) {
  constexpr std::uintmax_t kRecord = 303;
  // The whole rest of the screen: no area is announced.
  const std::string kOverflow = ReportScreen({"Overflow", 11, 6});
  struct Case {
    const char* name;
    std::uintmax_t size;
    std::vector<std::string> args;
    std::string input;
    std::string rest;
  };
  const Case cases[] = {
      {"32,767 records, A=32767", 32767 * kRecord, {"A=32767"}, "", "This area is not active.\n"},
      {"32,767 records, ALL",
       32767 * kRecord + 151,
       {"ALL"},
       std::string(32767, 'x'),
       "Proccessing Area #1: Pictures\n" + std::string(kClosingLines)},
      {"rounded up to 32,768, ALL", 32767 * kRecord + 152, {"ALL"}, "xx", kOverflow},
      {"32,768 records, ALL", 32768 * kRecord, {"ALL"}, "xx", kOverflow},
      {"32,768 records, A=1", 32768 * kRecord, {"A=1"}, "", kOverflow},
      {"32,768 records, one file", 32768 * kRecord, {"C:\\PICS\\SUNSET.GIF"}, "", kOverflow},
      {"65,536 records, ALL", 65536 * kRecord, {"ALL"}, "xx", kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.Put("WC/FILEAREA.DAT", FileAreaRecord({.name = "Pictures", .paths = {"C:\\PICS\\"}}));
    fs::resize_file(board.PathOf("WC/FILEAREA.DAT"), c.size);
    board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
    const fs::path comspec = board.PutStandInComspec("BIN/COMSPEC");
    RunResult run = RunKaplor(board, c.args, {.directory = "WC", .comspec = comspec.string(), .input = c.input});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, c.rest == kOverflow ? 255 : 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, c.rest);
    }
    EXPECT_EQ(board.List("WC"), std::vector<std::string>{"FILEAREA.DAT"});
    // Only the one active area of the full catalogue is imported.
    EXPECT_EQ(board.Exists("comspec.args"), c.args[0] == "ALL" && c.rest != kOverflow);
  }
}

}  // namespace
}  // namespace kaplor::e2e
