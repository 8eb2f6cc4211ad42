// Start-up from the outside: the calling syntax, the stale work file, a node
// identity that cannot name a file, and the error report on and off the
// console.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>

#include "harness.h"

namespace kaplor::e2e {
namespace {

// What follows the start-up screen when the command line selects no mode.
constexpr std::string_view kUsageScreen =
    "Bogus command-line.  Terminating.\n"
    "\n"
    "Calling syntax is as follows: \n"
    "\n"
    "   * KAPLOR  all                 Reads FILEAREA.DAT and processes all areas.\n"
    "   * KAPLOR  drv:\\path\\file.ext  SCANFILE.BAT mode - scans a single file.\n"
    "   * KAPLOR  A=10                Processes a single FILEAREA (10 in this case).\n"
    "     KAPLOR  CDROM               Allows user to specify an output file for later\n"
    "                                 processing by MSI's WCFILE.EXE.\n"
    "\n"
    " * (Must be executed from the main WILDCAT subdirectory for this mode to work.)\n"
    "\n"
    "That's all, folks!\n"
    "\n";

TEST(CallingSyntax, CommandLinesThatSelectNoModeShowIt) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"no arguments", {}},
      {"blanks only", {"   ", " "}},
      {"all 3", {"all", "3"}},
      {"all and a blank", {"all "}},
      {"CD-ROM", {"CD-ROM"}},
      {"CDROM and a blank", {"CDROM", ""}},
      {"a wildcard in a picture path", {"C:\\GIFS\\PIC?.GIF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    RunResult run = RunKaplor(board, c.args);
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.find_first_of("\x1b\a\r"), std::string::npos) << "not plain text";
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, kUsageScreen);
    }
  }
}

// The notice lines are the program's own wording, not the original's.
TEST(CallingSyntax, NoticeLinesAreTheProgramsOwn) {
  TempBoard board;
  RunResult run = RunKaplor(board, {});
  EXPECT_TRUE(
      run.output.starts_with("\nKAPLOR v1.0, A WildCat 3.5x GIF comment inserter.\n\n"
                             "Takes the comments of GIF pictures into the board's file descriptions.\n"
                             "Rebuilt for Linux: DOS drives are host directories named by KAPLOR_DRIVE_x.\n\n"))
      << run.output;
}

TEST(StaleWorkFile, IsRemovedAtStartUpWhateverTheMode) {
  struct Case {
    const char* name;
    std::optional<std::string> node_id;
    std::vector<std::string> args;
    std::string stale;  // present before, gone after
    std::string other;  // present before and after
  };
  const Case cases[] = {
      {"no node, calling syntax", std::nullopt, {}, "KAPLOR.TMP", "KAPLOR.7"},
      {"empty node, calling syntax", "", {}, "KAPLOR.TMP", "KAPLOR.7"},
      {"node 7, calling syntax", "7", {"bogus"}, "KAPLOR.7", "KAPLOR.TMP"},
      {"lower-case node and host name", "ab", {}, "kaplor.ab", "KAPLOR.TMP"},
      {"node 7, CDROM mode", "7", {"CDROM"}, "KAPLOR.7", "KAPLOR.TMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.Put(c.stale, "STALE\r\n");
    board.Put(c.other, "OTHER\r\n");
    RunResult run = RunKaplor(board, c.args, {.node_id = c.node_id});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_FALSE(board.Exists(c.stale));
    EXPECT_TRUE(board.Exists(c.other));
  }
}

TEST(StaleWorkFile, NodeThatCannotNameAFileEndsTheRunUntouched) {
  const char* node_ids[] = {" ", "\\", "/", ":", "*", "?", "A B"};
  for (const char* node_id : node_ids) {
    SCOPED_TRACE(std::string("WCNODEID=\"") + node_id + "\"");
    TempBoard board;
    board.Put("KAPLOR.TMP", "x");
    board.Put("KAPLOR.A", "x");
    board.Put("KAPLOR.A B", "x");
    RunResult run = RunKaplor(board, {}, {.node_id = node_id});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 255);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, ReportScreen({"Bad file name", 2, 64}));
    }
    EXPECT_EQ(board.List(""), (std::vector<std::string>{"KAPLOR.A", "KAPLOR.A B", "KAPLOR.TMP"}));
  }
}

// A read-only work file cannot be deleted, also by root: the run ends with
// the error report, which waits for a key only on the console.
TEST(ErrorReport, RedirectedItDoesNotWait) {
  TempBoard board;
  board.Put("KAPLOR.TMP", "STALE\r\n");
  board.MakeReadOnly("KAPLOR.TMP");
  RunResult run = RunKaplor(board, {"CDROM"}, {.input = "LIST.TXT\r"});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 255);
  // Standard error names the file; the screen stays the board's.
  EXPECT_EQ(run.errors, "kaplor: cannot delete " + board.PathOf("KAPLOR.TMP").string() + ": read-only\n");
  EXPECT_TRUE(IsClosingLine(run.closing_line)) << run.closing_line;
  EXPECT_EQ(ClosingLineCounts(run.closing_line),
            "-: 0 areas taken, 0 pictures found, 0 described, 0 imports run, 0 failed, exit status 255");
  std::optional<std::string> rest = AfterBanner(run.output);
  if (rest) {
    EXPECT_EQ(*rest, ReportScreen({"Path/File access error", 8, 75}));
  }
  EXPECT_EQ(board.Read("KAPLOR.TMP"), "STALE\r\n");
}

TEST(ErrorReport, OnTheConsoleItWaitsForAKey) {
  TempBoard board;
  board.Put("KAPLOR.TMP", "STALE\r\n");
  board.MakeReadOnly("KAPLOR.TMP");
  PtyResult run = RunKaplorOnPty(board, {}, {{"Hit any key to return to system", "k", true}});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_TRUE(run.key_mode_at_first_step);
  EXPECT_TRUE(run.mode_restored) << run.mode_difference;
  EXPECT_EQ(run.errors, "kaplor: cannot delete " + board.PathOf("KAPLOR.TMP").string() + ": read-only\n");
  StyledText screen = ParseTerminalOutput(run.output);
  const std::string report = ReportLine({"Path/File access error", 8, 75});
  EXPECT_NE(screen.text.find("\n" + report + "\n\nHit any key to return to system\n"), std::string::npos)
      << screen.text;
  constexpr std::string_view kHit = "Hit any key to return to system";
  std::size_t hit = screen.text.find(kHit);
  if (hit != std::string::npos) {
    EXPECT_EQ(screen.text.find('k', hit + kHit.size()), std::string::npos) << "the key was echoed";
  }
  EXPECT_EQ(screen.text.find("That's all, folks!"), std::string::npos);
  EXPECT_TRUE(board.Exists("KAPLOR.TMP"));
}

TEST(CallingSyntax, OnTheConsoleInColourWithTheBell) {
  TempBoard board;
  PtyResult run = RunKaplorOnPty(board, {"CD-ROM"}, {});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.mode_restored) << run.mode_difference;
  EXPECT_EQ(Count(run.output, "\a"), 1u);
  StyledText screen = ParseTerminalOutput(run.output);
  EXPECT_EQ(ColoursOf(screen, "KAPLOR v1.0, A WildCat 3.5x GIF comment inserter."), "93;40");
  EXPECT_EQ(ColoursOf(screen, "Bogus command-line.  Terminating."), "97;40");
  EXPECT_EQ(ColoursOf(screen, "Calling syntax is as follows: "), "92;40");
  EXPECT_EQ(ColoursOf(screen, "   * KAPLOR  all                 Reads FILEAREA.DAT"), "93;40");
  EXPECT_EQ(ColoursOf(screen, " * (Must be executed from the main WILDCAT"), "93;40");
  EXPECT_EQ(ColoursOf(screen, "That's all, folks!"), "37;40");
  EXPECT_EQ(screen.final_colours, "") << "the terminal's colours are not reset";
}

TEST(CallingSyntax, NoColorWritesNoColourSequence) {
  TempBoard board;
  PtyResult run = RunKaplorOnPty(board, {}, {}, {.no_color = "1"});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_FALSE(std::regex_search(run.output, std::regex("\x1b\\[[0-9;]*m"))) << run.output;
  EXPECT_NE(run.output.find("That's all, folks!"), std::string::npos);
}

// A terminal that takes no escape sequences gets the screen's text, its
// bell and its key mode, but neither colours nor cursor movement.
TEST(CallingSyntax, DumbTerminalGetsNoEscapeSequence) {
  TempBoard board;
  PtyResult run = RunKaplorOnPty(board, {}, {}, {.term = "dumb"});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.mode_restored) << run.mode_difference;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
  EXPECT_EQ(Count(run.output, "\a"), 1u);
  EXPECT_NE(run.output.find("Bogus command-line.  Terminating."), std::string::npos);
  EXPECT_NE(run.output.find("That's all, folks!"), std::string::npos);
}

// The words a Debian user types at any command, for both programs: on
// standard output, status 0, nothing else done (no banner, the stale work
// file left for a real run).
TEST(HostWords, HelpAndVersionOfBothPrograms) {
  const std::string version = "kaplor " KAPLOR_VERSION_TEXT "\n";
  const std::string bridge_version = "kaplor-bridge " KAPLOR_VERSION_TEXT "\n";
  const struct {
    const char* binary;
    const char* word;
    std::string starts_with;
    std::vector<std::string> holds;
  } cases[] = {
      {KAPLOR_BINARY, "--help", "Usage: kaplor all | a=NUMBER", {"KAPLOR_DRIVE_A", "WCNODEID", "COMSPEC", "NO_COLOR"}},
      {KAPLOR_BINARY, "-h", "Usage: kaplor all | a=NUMBER", {"cdrom", "--version"}},
      {KAPLOR_BINARY, "--version", version, {"MIT"}},
      {KAPLOR_BINARY, "-V", version, {}},
      {KAPLOR_BRIDGE_BINARY,
       "--help",
       "usage: kaplor-bridge [--kaplor PATH] [--device PATH]",
       {"KAPLOR_DRIVE_A", "NO_COLOR", "--stdio"}},
      {KAPLOR_BRIDGE_BINARY, "-h", "usage: kaplor-bridge [--kaplor PATH] [--device PATH]", {"--version"}},
      {KAPLOR_BRIDGE_BINARY, "--version", bridge_version, {"MIT"}},
      {KAPLOR_BRIDGE_BINARY, "-V", bridge_version, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.binary) + " " + c.word);
    TempBoard board;
    board.Put("KAPLOR.TMP", "stale\r\n");
    RunResult run = RunKaplor(board, {c.word}, {.binary = c.binary});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.output.starts_with(c.starts_with)) << run.output;
    for (const std::string& text : c.holds) EXPECT_NE(run.output.find(text), std::string::npos) << text;
    EXPECT_EQ(run.output.find("KAPLOR v1.0"), std::string::npos) << "the banner was shown";
    EXPECT_TRUE(board.Exists("KAPLOR.TMP"));
  }
}

// Only the whole tail, spelt exactly so, is one of those words: any other
// tail is the board's and shows the calling syntax as before.
TEST(HostWords, OtherTailsStillShowTheCallingSyntax) {
  const std::vector<std::string> tails[] = {
      {"--HELP"},
      {"-H"},
      {"-v"},
      {"--help", "x"},
      {"--version", ""},
      {" --help"},
      {"-h -V"},
      {"--Version"},
      // After "--" no word is the host's.
      {"--", "--help"},
      {"--", "-V"},
      {"--"},
  };
  for (const std::vector<std::string>& args : tails) {
    SCOPED_TRACE(testing::PrintToString(args));
    TempBoard board;
    RunResult run = RunKaplor(board, args);
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, kUsageScreen);
    }
  }
}

// "--" ends the host's words and is not part of the board's tail; the long
// words take no value.
TEST(HostWords, DoubleDashAndValues) {
  {
    TempBoard board;
    board.Put("PICS/README.TXT", "x");
    RunResult run = RunKaplor(board, {"--", "cdrom"}, {.directory = "PICS"});
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_TRUE(rest->starts_with("\nScanning current directory.\n")) << *rest;
    }
  }
  for (const char* word : {"--help=x", "--version=", "--help=a=1"}) {
    SCOPED_TRACE(word);
    TempBoard board;
    board.Put("KAPLOR.TMP", "stale\r\n");
    RunResult run = RunKaplor(board, {word});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.errors.starts_with("kaplor: option '--")) << run.errors;
    EXPECT_TRUE(board.Exists("KAPLOR.TMP"));
  }
}

// A standard output that takes nothing (a full disk) is told, as GNU's
// programs tell it: a line on standard error and status 1.
TEST(HostWords, AFailedWriteOfTheAnswerIsTold) {
  TempBoard board;
  for (const char* word : {"--help", "-h", "--version", "-V"}) {
    SCOPED_TRACE(word);
    const std::string errors = board.PathOf("errors").string();
    const std::string command = std::string(KAPLOR_BINARY) + " " + word + " >/dev/full 2>" + errors;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadHostFile(errors), "kaplor: write error: No space left on device\n");
  }
}

// Over the bridge the tail is the one DOS typed, and the board's program
// knows no such word: the run goes to the bridge (here a channel that is
// broken from the start), not to the help on a standard output no one sees.
TEST(HostWords, OverTheBridgeTheyAreNotAnswered) {
  TempBoard board;
  RunResult run = RunKaplor(board, {"--help"}, {.extra_env = {"KAPLOR_BRIDGE_FD=99"}});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.output.find("Usage:"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kaplor::e2e
