// Runs started or disturbed as a hostile user would: limits on file size
// and descriptors, standard streams closed, a terminal hung up or handed
// back and forth by the shell, working directories with case twins, output
// names whose links lead off the drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "fault_support.h"
#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;
using fault::DescriptionOf;
using fault::MakePicture;

const std::vector<std::string> kLines = {"A picture for the hostile runs", "With a second line"};

// Three described pictures in C:\PICS, area 1 of the catalogue in C:\WC;
// the listing they give.
std::string PutAreaOfThree(const TempBoard& board) {
  board.Put("WC/FILEAREA.DAT", FileAreaRecord({.name = "Abc", .paths = {"C:\\PICS\\"}}));
  std::string listing;
  for (const char* name : {"A.GIF", "B.GIF", "C.GIF"}) {
    board.Put(std::string("PICS/") + name, MakePicture(64, 48, kLines));
    listing += DescriptionOf(name, 64, 48, kLines);
  }
  return listing;
}

// The state letter of /proc/<pid>/stat: 'T' while stopped.
char ProcessState(int pid) {
  const std::string text = ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST(FileSizeLimit, IsADiskFullThatKeepsTheWholePicturesWritten) {
  const ErrorReport kDiskFull{"Disk full", 6, 61};
  for (const bool on_terminal : {false, true}) {
    SCOPED_TRACE(on_terminal ? "on a terminal" : "redirected");
    TempBoard board;
    PutAreaOfThree(board);
    const std::string first = DescriptionOf("A.GIF", 64, 48, kLines);
    const fs::path comspec = board.PutStandInComspec("BIN/COMSPEC");
    const RunOptions options{.directory = "WC", .comspec = comspec.string(), .file_size_limit = first.size() + 10};
    RunResult run;
    std::string screen;
    if (on_terminal) {
      PtyResult pty = RunKaplorOnPty(board, {"A=1"}, {{"Hit any key to return to system", "x", true}}, options);
      EXPECT_TRUE(pty.mode_restored) << pty.mode_difference;
      const StyledText styled = ParseTerminalOutput(pty.output);
      EXPECT_EQ(styled.final_colours, "");
      screen = styled.text;
      run = pty;
    } else {
      run = RunKaplor(board, {"A=1"}, options);
      screen = run.output;
      EXPECT_EQ(FinalErrorReport(screen), kDiskFull);
    }
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 255) << "ended by a signal when -1";
    EXPECT_EQ(FindErrorReport(screen), kDiskFull) << screen;
    EXPECT_EQ(board.Read("WC/KAPLOR.TMP"), first);
    EXPECT_TRUE(board.CommandProcessorRuns().empty());
  }
}

// A closed standard stream is the null device to the program: the
// catalogue never takes its place and is never read as keys or written as
// the screen.
TEST(ClosedStandardStreams, NoFileTakesTheirPlace) {
  struct Case {
    int closed;
    std::vector<std::string> args;
    bool imports;  // standard input at its end stops ALL before the first area
  };
  const Case cases[] = {
      {0, {"ALL"}, false},
      {1, {"A=1"}, true},
      {2, {"A=1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closed);
    TempBoard board;
    const std::string listing = PutAreaOfThree(board);
    const std::string catalogue = board.Read("WC/FILEAREA.DAT");
    const fs::path comspec = board.PutStandInComspec("BIN/COMSPEC");
    RunResult run = RunKaplor(
        board, c.args, {.directory = "WC", .comspec = comspec.string(), .input = "xxxx", .closed_streams = {c.closed}});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output.find("Aborted from keyboard!"), std::string::npos) << run.output;
    EXPECT_EQ(board.Read("WC/FILEAREA.DAT"), catalogue);
    const std::vector<CommandProcessorRun> runs = board.CommandProcessorRuns();
    if (c.imports) {
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].listing, listing);
    } else {
      EXPECT_TRUE(runs.empty());
      if (std::optional<std::string> rest = AfterBanner(run.output)) {
        EXPECT_EQ(*rest, "");
      }
    }
    EXPECT_EQ(board.List("WC"), std::vector<std::string>{"FILEAREA.DAT"});
  }
}

// With SIGHUP ignored (nohup), a terminal that hangs up at the prompt is
// the end of input: the run ends at once instead of polling a dead line.
TEST(TerminalHangUp, AtThePromptEndsTheRunWithHangUpsIgnored) {
  TempBoard board;
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  PtyStep hang_up{std::string(kPromptText), "", false, [](PtyControl& control) { control.hang_up(); }};
  PtyResult run = RunKaplorOnPty(board, {"CDROM"}, {hang_up}, {.directory = "PICS", .ignored_signals = {SIGHUP}});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(board.List("PICS"), std::vector<std::string>{"SUNSET.GIF"});
}

// The command processor starts with the signals the run was started with
// ignored still ignored (SIGHUP under nohup, SIGINT and SIGQUIT in a
// background job of sh, as system(3) leaves them), every other at its
// default, and none blocked, though the program on a terminal has handlers
// of its own for most of them and takes SIGINT and SIGQUIT for itself
// while the import runs.
TEST(IgnoredSignals, StayIgnoredForTheCommandProcessor) {
  struct Case {
    const char* name;
    std::vector<int> ignored;
    const char* kept;
  };
  const Case cases[] = {
      {"nohup", {SIGHUP, SIGUSR1}, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000201\n"},
      {"background job", {SIGINT, SIGQUIT}, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000006\n"},
      {"none", {}, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.PutFixture("WC/PICS/SUNSET.GIF", "SUNSET.GIF");
    board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({{.name = "Pictures", .paths = {"C:\\WC\\PICS\\"}}}));
    const std::string kept = (board.Private() / "signals").string();
    // Read by the shell itself: a grep started from it would see the shell in
    // its own start of a child, every signal blocked meanwhile.
    const std::string script =
        "while IFS= read -r line; do case $line in SigBlk:*|SigIgn:*) printf '%s\\n' \"$line\";; esac; done"
        " < /proc/$$/status > '" +
        kept + "'\n";
    PtyResult run = RunKaplorOnPty(
        board, {"C:\\WC\\PICS\\SUNSET.GIF"}, {},
        {.directory = "WC", .comspec = board.PutScript("BIN/WCPROC", script).string(), .ignored_signals = c.ignored});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(ReadHostFile(kept), c.kept);
  }
}

// A stop, the shell's own terminal mode meanwhile, and a continue: the
// prompt goes on in the program's key mode, so Enter ends the name and no
// key is echoed twice.
TEST(StopAndContinue, AtThePromptTakesTheKeyModeUpAgain) {
  TempBoard board;
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  bool stopped = false;
  bool key_mode_again = false;
  PtyStep stop_and_continue{std::string(kPromptText), "LIST.TXT\r", false, [&](PtyControl& control) {
                              kill(control.pid, SIGSTOP);
                              stopped = Eventually([&] { return ProcessState(control.pid) == 'T'; });
                              // What an interactive shell does to the terminal of a stopped job.
                              const std::string terminal = "/proc/" + std::to_string(control.pid) + "/fd/0";
                              const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                              termios cooked{};
                              tcgetattr(fd, &cooked);
                              cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
                              cooked.c_iflag |= ICRNL | IXON;
                              tcsetattr(fd, TCSANOW, &cooked);
                              close(fd);
                              kill(control.pid, SIGCONT);
                              key_mode_again = Eventually([&] { return fault::InKeyMode(control.pid); });
                            }};
  PtyResult run = RunKaplorOnPty(board, {"CDROM"}, {stop_and_continue}, {.directory = "PICS"});
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(key_mode_again);
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.mode_restored) << run.mode_difference;
  EXPECT_EQ(Count(ParseTerminalOutput(run.output).text, "LIST.TXT"), 1u) << "echoed twice";
  EXPECT_EQ(board.Read("PICS/LIST.TXT"), Fixture("golden/sunset.txt"));
}

// The CDROM mode describes the directory it was started in, also when a
// directory spelt like it or like one above it in another case lies beside.
TEST(CaseTwins, TheCurrentDirectoryIsTheOneTheRunStartedIn) {
  struct Case {
    const char* started_in;
    const char* twin;
  };
  const Case cases[] = {
      {"CD/pics", "CD/PICS"},
      {"cd/PICS", "CD/PICS"},
  };
  const std::vector<std::string> own = {"In the directory the run started in"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started_in);
    TempBoard board;
    board.Put(std::string(c.started_in) + "/OWN.GIF", MakePicture(10, 10, own));
    board.Put(std::string(c.twin) + "/TWIN.GIF", MakePicture(20, 20, {"In the case twin"}));
    RunResult run = RunKaplor(board, {"CDROM"}, {.directory = c.started_in, .input = "LIST.TXT\r"});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(board.Read(std::string(c.started_in) + "/LIST.TXT"), DescriptionOf("OWN.GIF", 10, 10, own));
    EXPECT_EQ(board.List(c.twin), std::vector<std::string>{"TWIN.GIF"});
  }
}

// Writing never follows a link off the mapped drive: such a name cannot be
// opened, and the prompt asks again. A link that stays on the drive is
// written through.
TEST(LinksOutOfTheDrive, AreNamesThatCannotBeOpened) {
  struct Case {
    const char* name;
    const char* typed;
  };
  const Case cases[] = {
      {"a link to a file outside", "OUT.TXT"},
      {"a new file under a directory link leading out", "AWAY\\NEW.TXT"},
      {"a file under a directory link leading out", "AWAY\\OLD.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
    const fs::path away = board.Private() / "away";
    fs::create_directories(away);
    WriteHostFile(away / "OLD.TXT", "KEEP\r\n\x1a");
    WriteHostFile(board.Private() / "outside.txt", "KEEP\r\n\x1a");
    fs::create_symlink(board.Private() / "outside.txt", board.PathOf("PICS/OUT.TXT"));
    fs::create_symlink(away, board.PathOf("PICS/AWAY"));
    const std::vector<std::string> outside_before = fault::Tree(board.Private() / "away");

    RunResult run = RunKaplor(board, {"CDROM"}, {.directory = "PICS", .input = std::string(c.typed) + "\rLIST.TXT\r"});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    if (std::optional<std::string> rest = AfterBanner(run.output)) {
      EXPECT_EQ(*rest, "\nScanning current directory.\n" + Prompt() + c.typed + "\n" + Prompt() + "LIST.TXT\n" +
                           std::string(kClosingLines));
    }
    EXPECT_EQ(board.Read("PICS/LIST.TXT"), Fixture("golden/sunset.txt"));
    EXPECT_EQ(ReadHostFile(board.Private() / "outside.txt"), "KEEP\r\n\x1a");
    EXPECT_EQ(fault::Tree(away), outside_before);
    EXPECT_EQ(ReadHostFile(away / "OLD.TXT"), "KEEP\r\n\x1a");
  }

  TempBoard board;
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  board.Put("OTHER/T.TXT", "");
  fs::create_symlink("../OTHER/T.TXT", board.PathOf("PICS/INSIDE.TXT"));
  RunResult run = RunKaplor(board, {"CDROM"}, {.directory = "PICS", .input = "INSIDE.TXT\r"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(board.Read("OTHER/T.TXT"), Fixture("golden/sunset.txt"));
}

// The catalogue, one picture and the listing are all a run keeps open; the
// directories it holds to save time must give way when descriptors run out.
// (The stand-in command processor, a shell script, cannot start with so few:
// the import fails, and the area's run shows only that no open failed.)
TEST(FewDescriptors, AreEnoughForAnAreaAndForTheCurrentDirectory) {
  {
    TempBoard board;
    PutAreaOfThree(board);
    const fs::path comspec = board.PutStandInComspec("BIN/COMSPEC");
    RunResult run = RunKaplor(board, {"A=1"}, {.directory = "WC", .comspec = comspec.string(), .open_files_limit = 6});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 1) << run.output;
    EXPECT_NE(run.errors.find("kaplor: area 1: " + comspec.string() + " /C WCFILE "), std::string::npos) << run.errors;
    if (std::optional<std::string> rest = AfterBanner(run.output)) {
      EXPECT_EQ(*rest, "Proccessing Area #1: Abc\n" + std::string(kClosingLines));
    }
  }
  TempBoard board;
  const std::string listing = PutAreaOfThree(board);
  RunResult run = RunKaplor(board, {"CDROM"}, {.directory = "PICS", .input = "LIST.TXT\r", .open_files_limit = 5});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(board.Read("PICS/LIST.TXT"), listing);
}

// Where not every thread can be had (ulimit -u, a container's limit of
// processes), the run reads with those it got, or without any: two is the
// program and one worker, so starting the pool fails half-way.
TEST(FewThreads, AreNoFailure) {
  TempBoard board;
  const std::string listing = PutAreaOfThree(board);
  RunResult run = RunKaplor(board, {"CDROM"}, {.directory = "PICS", .input = "LIST.TXT\r", .process_limit = 2});
  // 127 is the harness's: the program could not be started (run as a user of no account,
  // it cannot be reached where the temporary directory is private).
  if (run.exit_status == 127) GTEST_SKIP() << "the program could not be started as a user of no account";
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(board.Read("PICS/LIST.TXT"), listing);
}

}  // namespace
}  // namespace kaplor::e2e
