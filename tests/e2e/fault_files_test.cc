// Files that are not what the listing expects: read-only work and output
// files, special files named like pictures, and pictures that change under
// the program's feet.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "fault_support.h"
#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;
using fault::DescriptionOf;
using fault::MakePicture;

// A board whose main directory WC holds a catalogue of one area, C:\PICS\,
// which holds SUNSET.GIF; the stand-in command processor runs the script
// line before it records its arguments.
fs::path PutBoard(const TempBoard& board, const std::string& script_line) {
  board.Put("WC/FILEAREA.DAT", FileAreaRecord({.name = "Pictures", .paths = {"C:\\PICS\\"}}));
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  // printf writes one line per argument, and comspec.args is there only once the script has run,
  // so the tests also use it as the sign that an import started. Its path is absolute because the
  // script line names KAPLOR.TMP relative to WC, where the script runs.
  return board.PutScript("BIN/COMSPEC",
                         script_line + "\nprintf '%s\\n' \"$@\" > '" + board.Root().string() + "/comspec.args'\n");
}

// The import runs after the listing is written and before the work file is deleted, so a script
// line that tampers with the file reaches just the deletion.
TEST(WorkFileAtTheImport, ThatCannotBeDeletedEndsTheRun) {
  struct Case {
    const char* name;
    std::string script_line;
    ErrorReport error;
    bool left_behind;
    std::string host_error;  // behind the work file's host path on standard error
  };
  // POSIX lets the owner of a directory unlink a read-only file in it, so the first case holds
  // only if the program itself looks at the file's mode before deleting. In the second case the
  // file is already gone when the deletion comes.
  const Case cases[] = {
      {"made read-only by the import", "chmod 444 KAPLOR.TMP", {"Path/File access error", 8, 75}, true, "read-only"},
      {"removed by the import", "rm KAPLOR.TMP", {"File not found", 8, 53}, false, "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    const fs::path comspec = PutBoard(board, c.script_line);
    RunResult run = RunKaplor(board, {"A=1"}, {.directory = "WC", .comspec = comspec.string()});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.errors,
              "kaplor: cannot delete " + board.PathOf("WC/KAPLOR.TMP").string() + ": " + c.host_error + "\n");
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      // The area line is 30 characters with its newline, and it is compared byte for byte,
      // spelling included.
      EXPECT_EQ(rest->substr(0, 30), "Proccessing Area #1: Pictures\n");
      EXPECT_EQ(FinalErrorReport(*rest), c.error);
    }
    // Two recorded lines mean two arguments, /C and the whole import command. They are the same in
    // both cases, which shows that the failure came after the import and not in place of it.
    EXPECT_EQ(board.Read("comspec.args"), "/C\nWCFILE /D:KAPLOR.TMP /A:1 /P:1,12,15,40 /E  /K /C /F\n");
    if (c.left_behind) {
      EXPECT_EQ(board.List("WC"), (std::vector<std::string>{"FILEAREA.DAT", "KAPLOR.TMP"}));
      // A refused deletion must leave the complete listing, neither emptied nor cut.
      EXPECT_EQ(board.Read("WC/KAPLOR.TMP"), Fixture("golden/sunset.txt"));
    } else {
      EXPECT_EQ(board.List("WC"), std::vector<std::string>{"FILEAREA.DAT"});
    }
  }
}

TEST(StaleWorkFile, ThatIsReadOnlyEndsEveryModeBeforeAnyWork) {
  struct Case {
    const char* name;
    std::optional<std::string> node_id;
    std::vector<std::string> args;
    std::string stale;
  };
  // The work file's extension follows the node id: TMP without one, 7 for "7", and AB for "ab", in
  // upper case. Each case also takes another mode, so the check of the stale file is seen to come
  // first in all three.
  const Case cases[] = {
      {"ALL, no node", std::nullopt, {"ALL"}, "KAPLOR.TMP"},
      {"A=1, node 7", "7", {"A=1"}, "KAPLOR.7"},
      {"one file, node ab", "ab", {"C:\\PICS\\SUNSET.GIF"}, "KAPLOR.AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    const fs::path comspec = PutBoard(board, "");
    board.Put("WC/" + c.stale, "STALE\r\n");
    board.MakeReadOnly("WC/" + c.stale);
    RunResult run =
        RunKaplor(board, c.args, {.directory = "WC", .node_id = c.node_id, .comspec = comspec.string(), .input = "x"});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 255);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      // The whole output behind the banner is compared, not just its end, so an area line or a
      // prompt printed before the error would fail here.
      EXPECT_EQ(*rest, ReportScreen({"Path/File access error", 8, 75}));
    }
    EXPECT_EQ(board.List("WC"), (std::vector<std::string>{"FILEAREA.DAT", c.stale}));
    EXPECT_EQ(board.Read("WC/" + c.stale), "STALE\r\n");
    EXPECT_FALSE(board.Exists("comspec.args"));
  }
}

// An output name that cannot be appended to brings a fresh prompt and no
// message; the name typed next is used.
TEST(CdromPrompt, AnOutputThatCannotBeAppendedToAsksAgain) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*make)(const TempBoard&);
  };
  const Case cases[] = {
      {"read-only file",
       [](const TempBoard& b) {
         b.Put("PICS/BAD.TXT", "OLD\r\n");
         b.MakeReadOnly("PICS/BAD.TXT");
       }},
      {"directory", [](const TempBoard& b) { b.MakeDirectory("PICS/BAD.TXT"); }},
      {"FIFO", [](const TempBoard& b) { MakeFifo(b.PathOf("PICS/BAD.TXT")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
    c.make(board);
    const auto before = fs::status(board.PathOf("PICS/BAD.TXT"));
    std::optional<fault::FifoOpenWatch> watch;
    // Only the FIFO case needs a watch, and it must be in place before the run starts. Release()
    // then tells whether anything opened the FIFO.
    if (fs::is_fifo(before)) watch.emplace(board.PathOf("PICS/BAD.TXT"));
    RunResult run = RunKaplor(board, {"CDROM"}, {.directory = "PICS", .input = "BAD.TXT\rLIST.TXT\r"});
    if (watch) {
      EXPECT_FALSE(watch->Release()) << "the FIFO was opened";
    }
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      // The second prompt follows the refused name directly, so a message between the two would
      // break the match.
      EXPECT_EQ(*rest, "\nScanning current directory.\n" + Prompt() + "BAD.TXT\n" + Prompt() + "LIST.TXT\n" +
                           std::string(kClosingLines));
    }
    EXPECT_EQ(board.List("PICS"), (std::vector<std::string>{"BAD.TXT", "LIST.TXT", "SUNSET.GIF"}));
    EXPECT_EQ(board.Read("PICS/LIST.TXT"), Fixture("golden/sunset.txt"));
    EXPECT_EQ(fs::status(board.PathOf("PICS/BAD.TXT")).type(), before.type());
    // Only the regular file's bytes are read back. Opening a FIFO for reading can block when
    // nobody writes to it.
    if (fs::is_regular_file(before)) {
      EXPECT_EQ(board.Read("PICS/BAD.TXT"), "OLD\r\n");
    }
  }
}

// Entries named like pictures that are no ordinary files, between two real
// pictures in the sort order.
const std::vector<std::string> kFirstLines = {"First picture of the set"};
const std::vector<std::string> kLastLines = {"Last picture of the set", "With a second line"};

// Each entry tempts the program in its own way. D.GIF is a directory holding a valid picture, so
// going down into it would add lines to the listing. E.GIF is a link to nothing, and F.GIF is a
// link to B.GIF.
void PutSpecialEntries(const TempBoard& board) {
  board.Put("PICS/A.GIF", MakePicture(640, 480, kFirstLines));
  MakeFifo(board.PathOf("PICS/B.GIF"));
  fault::MakeSocket(board.PathOf("PICS/C.GIF"));
  board.Put("PICS/D.GIF/INSIDE.GIF", MakePicture(1, 1, {"Inside a directory"}));
  fs::create_symlink("NOWHERE.GIF", board.PathOf("PICS/E.GIF"));
  // The relative target is resolved inside PICS, so opening F.GIF would open the FIFO B.GIF, and
  // one watch on B.GIF covers both names.
  fs::create_symlink("B.GIF", board.PathOf("PICS/F.GIF"));
  board.Put("PICS/Z.GIF", MakePicture(800, 600, kLastLines));
}

const std::vector<std::string> kSpecialEntries = {"A.GIF", "B.GIF", "C.GIF", "D.GIF", "E.GIF", "F.GIF", "Z.GIF"};

TEST(SpecialFiles, AreNeverOpenedAndTheOtherPicturesAreDescribed) {
  // Only the first and last names give lines, so the scan must get past all five special entries
  // and not stop at one.
  const std::string listing =
      DescriptionOf("A.GIF", 640, 480, kFirstLines) + DescriptionOf("Z.GIF", 800, 600, kLastLines);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string directory;
    std::optional<std::string> input;
  };
  const Case cases[] = {
      {"CDROM", {"CDROM"}, "PICS", "LIST.TXT\r"},
      {"area scan", {"A=1"}, "WC", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.Put("WC/FILEAREA.DAT", FileAreaRecord({.name = "Pictures", .paths = {"C:\\PICS\\"}}));
    const fs::path comspec = board.PutStandInComspec("BIN/COMSPEC");
    PutSpecialEntries(board);
    fault::FifoOpenWatch watch(board.PathOf("PICS/B.GIF"));
    RunResult run = RunKaplor(board, c.args, {.directory = c.directory, .comspec = comspec.string(), .input = c.input});
    EXPECT_FALSE(watch.Release()) << "the FIFO was opened";
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output.substr(run.output.size() - kClosingLines.size()), kClosingLines);
    if (c.input) {
      EXPECT_EQ(board.Read("PICS/LIST.TXT"), listing);
    } else {
      EXPECT_EQ(board.Read("comspec.listing"), listing);
      EXPECT_EQ(board.List("WC"), std::vector<std::string>{"FILEAREA.DAT"});
    }
    std::vector<std::string> entries = kSpecialEntries;
    // Index 6 is Z.GIF, so LIST.TXT goes in between F.GIF and Z.GIF, its place in the sorted
    // order.
    if (c.input) entries.insert(entries.begin() + 6, "LIST.TXT");
    EXPECT_EQ(board.List("PICS"), entries);
    EXPECT_EQ(board.List("PICS/D.GIF"), std::vector<std::string>{"INSIDE.GIF"});
  }
}

// Naming such an entry directly is no error: the run ends with status 0, shows only the closing
// lines, starts no import and leaves no work file.
TEST(SpecialFiles, NamedAsTheOneUploadedFileGiveNothing) {
  for (const char* name : {"B.GIF", "C.GIF", "D.GIF", "E.GIF", "F.GIF"}) {
    SCOPED_TRACE(name);
    TempBoard board;
    board.Put("WC/FILEAREA.DAT", FileAreaRecord({.name = "Pictures", .paths = {"C:\\PICS\\"}}));
    const fs::path comspec = board.PutStandInComspec("BIN/COMSPEC");
    PutSpecialEntries(board);
    fault::FifoOpenWatch watch(board.PathOf("PICS/B.GIF"));
    RunResult run =
        RunKaplor(board, {std::string("C:\\PICS\\") + name}, {.directory = "WC", .comspec = comspec.string()});
    EXPECT_FALSE(watch.Release()) << "the FIFO was opened";
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, kClosingLines);
    }
    EXPECT_EQ(board.List("WC"), std::vector<std::string>{"FILEAREA.DAT"});
    EXPECT_EQ(board.List("PICS"), kSpecialEntries);
    EXPECT_FALSE(board.Exists("comspec.args"));
  }
}

// The prompt comes after the listing and the first picture's probe, and
// the program waits there for the name: the pictures changed meanwhile are
// probed as they are then.
TEST(ChangingPictures, BetweenTheListingAndTheProbe) {
  TempBoard board;
  const std::vector<std::string> first = {"The first picture"};
  const std::vector<std::string> old_lines = {"Before the change"};
  const std::vector<std::string> new_lines = {"After the change", "Rewritten meanwhile"};
  board.Put("PICS/A.GIF", MakePicture(10, 10, first));
  // All seven start with the same old lines, so old text under a changed name shows that stale
  // data was used. G.GIF is never touched and must keep its old description.
  for (const char* name : {"B.GIF", "C.GIF", "D.GIF", "E.GIF", "F.GIF", "G.GIF", "H.GIF"})
    board.Put(std::string("PICS/") + name, MakePicture(20, 20, old_lines));

  PipedRun run(board, {"CDROM"}, {.directory = "PICS"});
  // Changes made before the prompt could still be seen by the directory listing, so nothing may be
  // touched until it appears.
  ASSERT_TRUE(run.WaitFor("Enter the name of the output file: "));
  fs::remove(board.PathOf("PICS/B.GIF"));             // vanished
  // C.GIF at 4000 bytes gets no description, while H.GIF, made below with 4001, still gets one.
  fs::resize_file(board.PathOf("PICS/C.GIF"), 4000);  // too short now
  fs::remove(board.PathOf("PICS/D.GIF"));             // a FIFO now
  // A FIFO cannot be made under a name that exists, hence the removal first. The directory E.GIF
  // needs the same.
  MakeFifo(board.PathOf("PICS/D.GIF"));
  // A writer waits on the FIFO: an open for reading would release it.
  fault::FifoOpenWatch watch(board.PathOf("PICS/D.GIF"));
  fs::remove(board.PathOf("PICS/E.GIF"));  // a directory now
  board.MakeDirectory("PICS/E.GIF");
  board.Put("PICS/F.GIF", MakePicture(30, 30, new_lines, 50000));  // grown
  board.Put("PICS/H.GIF", MakePicture(40, 40, new_lines, 4001));   // shrunk
  // The name lets the waiting program go on, so every change and the watch must be in place by
  // now.
  run.Type("LIST.TXT\r");
  RunResult result = run.Finish();

  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output.substr(result.output.size() - kClosingLines.size()), kClosingLines);
  // B, C, D and E drop out without an error, and the pictures behind them are still described.
  EXPECT_EQ(board.Read("PICS/LIST.TXT"),
            DescriptionOf("A.GIF", 10, 10, first) + DescriptionOf("F.GIF", 30, 30, new_lines) +
                DescriptionOf("G.GIF", 20, 20, old_lines) + DescriptionOf("H.GIF", 40, 40, new_lines));
  EXPECT_EQ(board.List("PICS"),
            (std::vector<std::string>{"A.GIF", "C.GIF", "D.GIF", "E.GIF", "F.GIF", "G.GIF", "H.GIF", "LIST.TXT"}));
  EXPECT_TRUE(fs::is_fifo(board.PathOf("PICS/D.GIF")));
  EXPECT_FALSE(watch.Release()) << "the FIFO was opened";
  EXPECT_EQ(fs::file_size(board.PathOf("PICS/C.GIF")), 4000u);
}

// Pictures that grow while they are probed, at no fixed moment: whatever
// the interleaving, each picture is described with its own whole comment
// or not at all (once the comment has left the window), in order.
TEST(ChangingPictures, GrowingWhileRead) {
  TempBoard board;
  constexpr int kCount = 200;
  std::vector<std::string> descriptions;
  for (int i = 0; i < kCount; ++i) {
    // Counting from 1000 keeps every name at four digits, G1000 to G1199, so the sorted order is
    // also the order of the descriptions.
    const std::string name = "G" + std::to_string(1000 + i) + ".GIF";
    const std::vector<std::string> lines = {"Growing picture " + std::to_string(i), "Second line " + std::to_string(i)};
    board.Put("PICS/" + name, MakePicture(50, 60, lines));
    descriptions.push_back(DescriptionOf(name, 50, 60, lines));
  }
  // A.GIF sorts first and is probed before the prompt, and the thread never appends to it, so its
  // description is certain.
  board.Put("PICS/A.GIF", MakePicture(10, 10, {"Opens the prompt"}));

  PipedRun run(board, {"CDROM"}, {.directory = "PICS"});
  ASSERT_TRUE(run.WaitFor("Enter the name of the output file: "));
  std::atomic<bool> done{false};
  // The thread uses board and done by reference, and a joinable thread that is destroyed ends the
  // process, so no ASSERT may return between here and the join.
  std::thread grower([&] {
    // One append moves the comment out of the tail window.
    const std::string chunk(4000, 'U');
    for (int round = 0; round < 3 && !done; ++round) {
      // The appends go from the last picture to the first while the program works from the first
      // to the last, so the two meet somewhere in between. Each stream closes at the end of its
      // pass, which flushes its 4000 bytes before the next file.
      for (int i = kCount - 1; i >= 0 && !done; --i) {
        std::ofstream out(board.PathOf("PICS/G" + std::to_string(1000 + i) + ".GIF"), std::ios::binary | std::ios::app);
        out << chunk;
      }
    }
  });
  run.Type("LIST.TXT\r");
  RunResult result = run.Finish();
  // The flag is set only after the run has ended, so that growth can go on during the whole run.
  // It merely cuts short what is left of the three rounds.
  done = true;
  grower.join();

  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.exit_status, 0);
  std::string rest = board.Read("PICS/LIST.TXT");
  const std::string first = DescriptionOf("A.GIF", 10, 10, {"Opens the prompt"});
  ASSERT_EQ(rest.substr(0, first.size()), first);
  rest.erase(0, first.size());
  // One pass in order is enough: a description at the front is removed, any other is taken as left
  // out. With G1000 and G1002 listed, G1001 is skipped and nothing remains. Were G1002 listed
  // before G1000, G1000 would be passed over at first and stay behind.
  for (const std::string& description : descriptions) {
    if (rest.starts_with(description)) rest.erase(0, description.size());
  }
  EXPECT_EQ(rest, "") << "lines that are no picture's whole description, or out of order";
}

}  // namespace
}  // namespace kaplor::e2e
