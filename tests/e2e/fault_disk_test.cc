// A disk that fills while the listing is written: the run ends with "Disk
// full", and the listing keeps the whole lines of the pictures finished
// before, with no part of the failing picture's lines behind them.
#include <gtest/gtest.h>

#include "fault_support.h"
#include "harness.h"

namespace kaplor::e2e {
namespace {

using fault::DescriptionOf;

constexpr int kPictures = 30;

// Thirty pictures whose listing (about 3 KB each) overflows a 64 KB disk.
struct BigListing {
  std::string full;                     // the listing of all pictures
  std::vector<std::size_t> boundaries;  // where each picture's lines begin, and the end
};

BigListing PutTalkativePictures(const TempBoard& board, const std::string& directory) {
  BigListing listing;
  for (int i = 1; i <= kPictures; ++i) {
    std::vector<std::string> lines;
    for (int row = 1; row <= 45; ++row)
      lines.push_back("Picture " + std::to_string(i) + " row " + std::to_string(row) + " " + std::string(50, 'q'));
    const std::string name = "P" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".GIF";
    board.Put(directory + "/" + name, fault::MakePicture(320, 200, lines));
    listing.boundaries.push_back(listing.full.size());
    listing.full += DescriptionOf(name, 320, 200, lines);
  }
  listing.boundaries.push_back(listing.full.size());
  return listing;
}

// The written listing is the lines of the first pictures, at least one and
// not all, cut exactly where a picture's lines begin.
void ExpectWholePicturesOnly(const std::string& written, const BigListing& listing) {
  const auto at = std::find(listing.boundaries.begin(), listing.boundaries.end(), written.size());
  ASSERT_NE(at, listing.boundaries.end())
      << "the listing ends inside a picture's lines: " << written.size() << " bytes";
  const auto finished = at - listing.boundaries.begin();
  EXPECT_GE(finished, 1) << "no picture finished before the disk filled";
  EXPECT_LT(finished, kPictures) << "the disk never filled";
  EXPECT_EQ(written, listing.full.substr(0, written.size()));
}

TEST(DiskFull, CdromOutputFileIsCutBackToTheLastWholePicture) {
  TempBoard board;
  const BigListing listing = PutTalkativePictures(board, "PICS");
  const std::vector<std::string> pictures = board.List("PICS");
  fault::TmpfsMount disk(board.PathOf("OUT"), "64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.failure();

  RunResult run = RunKaplor(board, {"CDROM"}, {.directory = "PICS", .input = "\\OUT\\LIST.TXT\r"});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.errors,
            "kaplor: cannot write " + board.PathOf("OUT/LIST.TXT").string() + ": No space left on device\n");
  std::optional<std::string> rest = AfterBanner(run.output);
  if (rest) {
    const std::string head =
        "\nScanning current directory.\n\nEnter the name of the output file: " + std::string(30, ' ') +
        "\\OUT\\LIST.TXT\n";
    EXPECT_EQ(rest->substr(0, head.size()), head);
    EXPECT_EQ(FinalErrorReport(*rest), (ErrorReport{"Disk full", 6, 61}));
  }
  EXPECT_EQ(board.List("OUT"), std::vector<std::string>{"LIST.TXT"});
  ExpectWholePicturesOnly(board.Read("OUT/LIST.TXT"), listing);
  EXPECT_EQ(board.List("PICS"), pictures);
}

// The board's main directory fills: the work file stays behind with the
// whole pictures, and nothing is handed to the import.
TEST(DiskFull, WorkFileIsCutBackAndNotImported) {
  TempBoard board;
  const BigListing listing = PutTalkativePictures(board, "PICS");
  fault::TmpfsMount disk(board.PathOf("WC"), "64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.failure();
  board.Put("WC/FILEAREA.DAT", FileAreaRecord({.name = "Pictures", .paths = {"C:\\PICS\\"}}));
  const auto comspec = board.PutStandInComspec("BIN/COMSPEC");

  RunResult run = RunKaplor(board, {"A=1"}, {.directory = "WC", .comspec = comspec.string()});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.errors,
            "kaplor: cannot write " + board.PathOf("WC/KAPLOR.TMP").string() + ": No space left on device\n");
  std::optional<std::string> rest = AfterBanner(run.output);
  if (rest) {
    EXPECT_EQ(rest->substr(0, 30), "Proccessing Area #1: Pictures\n");
    EXPECT_EQ(FinalErrorReport(*rest), (ErrorReport{"Disk full", 6, 61}));
  }
  EXPECT_EQ(board.List("WC"), (std::vector<std::string>{"FILEAREA.DAT", "KAPLOR.TMP"}));
  ExpectWholePicturesOnly(board.Read("WC/KAPLOR.TMP"), listing);
  EXPECT_FALSE(board.Exists("comspec.args")) << "the import was started";
}

}  // namespace
}  // namespace kaplor::e2e
