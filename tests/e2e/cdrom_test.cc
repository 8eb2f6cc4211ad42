// The CDROM mode from the outside: the pictures of the current directory
// described into a file the operator names, redirected and on the console.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "harness.h"

namespace kaplor::e2e {
namespace {

// Seven names, three of which are also in kSilentFixtures, so the golden listing of the full set
// has at most four pictures to describe. lake.gif is the one name in lower case, which lets the
// listing test cover a picture whose name is not upper case on a case-sensitive file system.
constexpr const char* kAllFixtures[] = {"BEFORE.GIF", "HARBOR.GIF", "lake.gif",  "MISTY.GIF",
                                        "NOTGIF.GIF", "SMALL.GIF",  "SUNSET.GIF"};
// The fixtures that yield no description: the comment before the image, too
// short to be examined, text named like a picture.
constexpr const char* kSilentFixtures[] = {"BEFORE.GIF", "NOTGIF.GIF", "SMALL.GIF"};

// The leading newline is part of the expected text: the tests compare from the end of the banner
// on, so the blank line has to be matched as well.
constexpr std::string_view kScanning = "\nScanning current directory.\n";

// The array is taken by reference so that N is deduced and the range-for knows the length; a plain
// pointer parameter would lose it.
template <std::size_t N>
void PutPictures(const TempBoard& board, const char* const (&names)[N]) {
  for (const char* name : names) board.PutFixture(std::string("PICS/") + name, name);
}

TEST(CdromRedirected, WritesTheListingOfTheCurrentDirectory) {
  TempBoard board;
  PutPictures(board, kAllFixtures);
  // The switch is in lower case here and in upper case in the other CDROM tests, so both spellings
  // are covered. The name ends in a carriage return because that byte is Enter to the line editor;
  // a newline would not stand for it.
  RunResult run = RunKaplor(board, {"cdrom"}, {.directory = "PICS", .input = "LIST.TXT\r"});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  // Looks through the whole output for Escape, bell and carriage return, banner included, which
  // the comparison below leaves out.
  EXPECT_EQ(run.output.find_first_of("\x1b\a\r"), std::string::npos) << "not plain text";
  std::optional<std::string> rest = AfterBanner(run.output);
  // Dereferencing an empty optional is undefined, so the text is compared only where there is one.
  if (rest) {
    EXPECT_EQ(*rest, std::string(kScanning) + Prompt() + "LIST.TXT\n" + std::string(kClosingLines));
  }
  // Asserted, not expected, so that the test stops here when there is no file to read.
  ASSERT_TRUE(board.Exists("PICS/LIST.TXT"));
  EXPECT_EQ(board.Read("PICS/LIST.TXT"), Fixture("golden/all_fixtures.txt"));
  EXPECT_FALSE(board.Exists("PICS/KAPLOR.TMP"));
}

// The two cases differ by one line: without a picture the program says that it found no files,
// while pictures that yield nothing go straight from the scanning line to the closing lines. The
// input still offers a name, so a prompt shown by mistake would have an answer to act on.
TEST(CdromRedirected, NothingToDescribeShowsNoPromptAndMakesNoFile) {
  struct Case {
    const char* name;
    std::vector<std::string> pictures;
    std::string rest;
  };
  const Case cases[] = {
      {"no picture at all", {}, std::string(kScanning) + "No files found to process.\n" + std::string(kClosingLines)},
      {"pictures without descriptions",
       {std::begin(kSilentFixtures), std::end(kSilentFixtures)},
       std::string(kScanning) + std::string(kClosingLines)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    // A file that is no picture keeps PICS from being empty in the first case, so the message is
    // shown to depend on pictures and not on files of other kinds.
    board.Put("PICS/README.TXT", "Pictures of the board.\r\n");
    for (const std::string& picture : c.pictures) board.PutFixture("PICS/" + picture, picture);
    // Taken before the run, so the comparison at the end catches a listing as well as a work file
    // left behind.
    std::vector<std::string> before = board.List("PICS");
    RunResult run = RunKaplor(board, {"CDROM"}, {.directory = "PICS", .input = "LIST.TXT\r"});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, c.rest);
    }
    EXPECT_EQ(board.List("PICS"), before);
  }
}

// Keys are bytes taken untranslated when standard input is a file: 8 is the
// Backspace, 13 the Enter.
TEST(CdromRedirected, TheLineEditorTakesTheKeysAsTheyCome) {
  struct Case {
    const char* name;
    std::string input;
    std::string prompts;  // the screen from the first prompt to the end of the name
    // The file to read afterwards, relative to PICS and with the host's slashes: OUT\LIST.TXT is
    // typed, OUT/LIST.TXT is read.
    std::string created;
  };
  // In the first case L, I, S, X are typed, Backspace takes the X away, and T.TXT completes
  // LIST.TXT. The redirected screen cannot go back, so it keeps the X and shows one blank for the
  // erasure. Backspace on an empty name and the ignored keys leave no trace in the output.
  const Case cases[] = {
      {"backspace corrects a typo", "LISX\bT.TXT\r", Prompt() + "LISX T.TXT\n", "LIST.TXT"},
      {"backspace on an empty name", "\b\bLIST.TXT\r", Prompt() + "LIST.TXT\n", "LIST.TXT"},
      {"blank, tab and Esc ignored", "LI ST\t.\x1bTXT\r", Prompt() + "LIST.TXT\n", "LIST.TXT"},
      {"Enter on an empty name asks again", "\rLIST.TXT\r", Prompt() + "\n" + Prompt() + "LIST.TXT\n", "LIST.TXT"},
      {"a missing directory asks again", "NOSUCH\\LIST.TXT\rLIST.TXT\r",
       Prompt() + "NOSUCH\\LIST.TXT\n" + Prompt() + "LIST.TXT\n", "LIST.TXT"},
      {"a name into a subdirectory", "OUT\\LIST.TXT\r", Prompt() + "OUT\\LIST.TXT\n", "OUT/LIST.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
    board.MakeDirectory("PICS/OUT");
    RunResult run = RunKaplor(board, {"CDROM"}, {.directory = "PICS", .input = c.input});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, std::string(kScanning) + c.prompts + std::string(kClosingLines));
    }
    EXPECT_EQ(board.Read("PICS/" + c.created), Fixture("golden/sunset.txt"));
    // A missing directory is refused, not created.
    EXPECT_FALSE(board.Exists("PICS/NOSUCH"));
  }
}

TEST(CdromRedirected, AnExistingFileIsAppendedTo) {
  // "kept" is what must survive of "before". Ctrl-Z (0x1a) ends a text file under DOS, so
  // descriptions appended behind it would be cut off from such readers; the whole trailing run of
  // them goes. No line end is added in its place: OLD LINE followed by Ctrl-Z leaves OLD LINE with
  // the first description directly behind it.
  struct Case {
    const char* name;
    std::string before;
    std::string kept;
  };
  const Case cases[] = {
      {"plain end", "OLD LINE\r\n", "OLD LINE\r\n"},
      {"Ctrl-Z at its end", "OLD LINE\r\n\x1a", "OLD LINE\r\n"},
      {"Ctrl-Z padding", "OLD LINE\r\n\x1a\x1a\x1a\x1a", "OLD LINE\r\n"},
      {"no line end before the Ctrl-Z", "OLD LINE\x1a", "OLD LINE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
    board.Put("PICS/LIST.TXT", c.before);
    // Typed in lower case while the file is in upper case; the directory listing below shows that
    // the existing file was found and no second one, list.txt, was made.
    RunResult run = RunKaplor(board, {"CDROM"}, {.directory = "PICS", .input = "list.txt\r"});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(board.Read("PICS/LIST.TXT"), c.kept + Fixture("golden/sunset.txt"));
    EXPECT_EQ(board.List("PICS"), (std::vector<std::string>{"LIST.TXT", "SUNSET.GIF"}));
  }
}

// The directory bound read-only onto itself, as a disc's file system is, in
// a mount namespace of this test's own, which goes with the process; false
// where that cannot be had (not root, no mount namespaces).
bool BindReadOnly(const std::string& directory) {
  // The order matters. The new namespace comes first, so that the mounts stay out of the system's
  // own; making everything under / private then stops them from propagating back. The read-only
  // flag needs the second, remounting call, because Linux ignores it on the call that creates a
  // bind mount. A process started afterwards inherits the namespace and sees the same mount.
  return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
         ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount("none", directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// A disc mastered from a board's folder may hold the board's work file: on a
// read-only file system it is passed over, not taken for one an earlier run
// left.
TEST(CdromRedirected, AWorkFileOnAReadOnlyFileSystemIsPassedOver) {
  TempBoard board;
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  board.Put("PICS/KAPLOR.TMP", "FROM THE BOARD\r\n");
  const std::string pics = board.PathOf("PICS").string();
  // The files have to be in place before this call, since writes to PICS fail after it.
  if (!BindReadOnly(pics)) GTEST_SKIP() << "no read-only bind mount here (needs root and mount namespaces)";
  // PICS cannot be written, so the listing goes to C:\, which is the root of the board. The
  // unmount follows before the checks, so no early return from one can leave the directory
  // mounted.
  RunResult run = RunKaplor(board, {"CDROM"}, {.directory = "PICS", .input = "C:\\LIST.TXT\r"});
  ::umount2(pics.c_str(), MNT_DETACH);
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  std::optional<std::string> rest = AfterBanner(run.output);
  if (rest) {
    EXPECT_EQ(*rest, std::string(kScanning) + Prompt() + "C:\\LIST.TXT\n" + std::string(kClosingLines));
  }
  EXPECT_EQ(board.Read("LIST.TXT"), Fixture("golden/sunset.txt"));
  EXPECT_EQ(board.Read("PICS/KAPLOR.TMP"), "FROM THE BOARD\r\n");
}

// A run that imports cannot pass over such a file: with nothing of its own
// to hand on, it would hand that one to WCFILE. It ends as before, and
// nothing is imported.
TEST(ImportOnAReadOnlyFileSystem, EndsAtTheWorkFileItCannotDelete) {
  TempBoard board;
  // The one file area points at an empty directory, so the run has nothing of its own to import.
  board.Put("WC/FILEAREA.DAT", FileAreaRecord({.name = "Empty", .paths = {"C:\\EMPTY\\"}}));
  board.Put("WC/KAPLOR.TMP", "FROM THE BOARD\r\n");
  board.MakeDirectory("EMPTY");
  const std::string comspec = board.PutStandInComspec("BIN/WCPROC").string();
  const std::string wc = board.PathOf("WC").string();
  if (!BindReadOnly(wc)) GTEST_SKIP() << "no read-only bind mount here (needs root and mount namespaces)";
  RunResult run = RunKaplor(board, {"A=1"}, {.directory = "WC", .comspec = comspec});
  ::umount2(wc.c_str(), MNT_DETACH);
  EXPECT_NE(run.exit_status, 0);
  EXPECT_NE(run.errors.find("cannot delete " + board.PathOf("WC/KAPLOR.TMP").string()), std::string::npos)
      << run.errors;
  EXPECT_EQ(board.Read("WC/KAPLOR.TMP"), "FROM THE BOARD\r\n");
  EXPECT_TRUE(board.CommandProcessorRuns().empty()) << "imported";
}

// Input ends once before the first key and once in the middle of a name. The output stops right
// behind the prompt and the keys echoed so far, without a line end or closing lines, and the
// unfinished name LIS creates no file.
TEST(CdromRedirected, EndOfInputAtThePromptEndsTheRunQuietly) {
  const char* inputs[] = {"", "LIS"};
  for (const char* input : inputs) {
    SCOPED_TRACE(std::string("input \"") + input + "\"");
    TempBoard board;
    board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
    RunResult run = RunKaplor(board, {"CDROM"}, {.directory = "PICS", .input = input});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, std::string(kScanning) + Prompt() + input);
    }
    EXPECT_EQ(board.List("PICS"), std::vector<std::string>{"SUNSET.GIF"});
  }
}

TEST(CdromOnConsole, ColoursPromptAndListing) {
  TempBoard board;
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  PtyResult run = RunKaplorOnPty(board, {"CDROM"}, {{std::string(kPromptText), "LIST.TXT\r"}}, {.directory = "PICS"});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(run.key_mode_at_first_step) << "echo or line editing on at the prompt";
  EXPECT_TRUE(run.mode_restored) << run.mode_difference;
  EXPECT_EQ(board.Read("PICS/LIST.TXT"), Fixture("golden/sunset.txt"));

  StyledText screen = ParseTerminalOutput(run.output);
  std::size_t banner = run.output.find("KAPLOR v1.0");
  // The clearing sequence has to come before the banner, or it would wipe the banner out.
  EXPECT_NE(run.output.substr(0, banner).find("\x1b[2J"), std::string::npos) << "the screen is not cleared";
  // Colours are given as ANSI codes, foreground before background: 93;40 is bright yellow on
  // black, 30;47 black on white.
  EXPECT_EQ(ColoursOf(screen, "KAPLOR v1.0, A WildCat 3.5x GIF comment inserter."), "93;40");
  EXPECT_EQ(ColoursOf(screen, "Scanning current directory."), "97;40");
  EXPECT_EQ(ColoursOf(screen, kPromptText), "37;40");
  std::size_t field = screen.text.find(kPromptText);
  // Must stop the test on failure: adding the prompt's length to npos would wrap round to a small,
  // plausible offset.
  ASSERT_NE(field, std::string::npos);
  field += kPromptText.size();
  // The first check finds 30 blanks somewhere from the field on; the second makes sure that they
  // begin exactly there. The name is then looked for from the same place, as it is written after
  // the blanks.
  EXPECT_EQ(ColoursOf(screen, std::string(30, ' '), field), "30;47");
  EXPECT_EQ(screen.text.find(std::string(30, ' '), field), field) << "the field does not follow the prompt";
  EXPECT_EQ(ColoursOf(screen, "LIST.TXT", field), "30;47");
  EXPECT_EQ(ColoursOf(screen, "That's all, folks!"), "37;40");
  EXPECT_EQ(screen.final_colours, "") << "the terminal's colours are not reset";
}

// Enter on an empty name and a name in a missing directory each bring a new
// prompt; the erase key (DEL) is the Backspace.
TEST(CdromOnConsole, FailedNamesBringAFreshPrompt) {
  TempBoard board;
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  std::string prompt(kPromptText);
  PtyResult run =
      RunKaplorOnPty(board, {"CDROM"}, {{prompt, "\r"}, {prompt, "NOSUCH\\LIST.TXT\r"}, {prompt, "LISX\x7fT.TXT\r"}},
                     {.directory = "PICS"});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.mode_restored) << run.mode_difference;
  // One prompt for each of the three names; a fourth would mean that the last one had failed too.
  EXPECT_EQ(Count(run.output, kPromptText), 3u);
  EXPECT_EQ(board.List("PICS"), (std::vector<std::string>{"LIST.TXT", "SUNSET.GIF"}));
  EXPECT_EQ(board.Read("PICS/LIST.TXT"), Fixture("golden/sunset.txt"));
}

// The field holds 30 characters; the 31st key is neither taken nor echoed.
TEST(CdromOnConsole, TheThirtyFirstCharacterIsIgnored) {
  TempBoard board;
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  board.MakeDirectory("PICS/OUTPUT/LISTINGS/NEW");
  const std::string name = "OUTPUT\\LISTINGS\\NEW\\CDROM1.TXT";
  ASSERT_EQ(name.size(), 30u);
  PtyResult run = RunKaplorOnPty(board, {"CDROM"}, {{std::string(kPromptText), name + "Q\r"}}, {.directory = "PICS"});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.mode_restored) << run.mode_difference;
  // Had the Q been taken, the file would be CDROM1.TXTQ.
  EXPECT_EQ(board.List("PICS/OUTPUT/LISTINGS/NEW"), std::vector<std::string>{"CDROM1.TXT"});
  EXPECT_EQ(board.Read("PICS/OUTPUT/LISTINGS/NEW/CDROM1.TXT"), Fixture("golden/sunset.txt"));
  StyledText screen = ParseTerminalOutput(run.output);
  std::size_t field = screen.text.find(kPromptText);
  ASSERT_NE(field, std::string::npos);
  EXPECT_NE(screen.text.find(name, field), std::string::npos);
  // Covers the rest of the screen, closing lines included, so this works only while neither the
  // name nor that text has a capital Q.
  EXPECT_EQ(screen.text.find('Q', field), std::string::npos) << "the 31st key was echoed";
}

}  // namespace
}  // namespace kaplor::e2e
