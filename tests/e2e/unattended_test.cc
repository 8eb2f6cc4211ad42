// Runs nobody watches (cron, a board's event, a script): the import ends
// with the run however the run ends, a failed import is never a success, a
// SIGINT during an import stops the run as Ctrl+C does, and standard error
// tells what failed and, at the end, what the run did.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_support.h"
#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;

bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// The process ids a file holds, one a line; written whole (through a rename)
// so that a reader never sees half of it.
std::vector<pid_t> PidsIn(const fs::path& file) {
  std::vector<pid_t> pids;
  const std::string text = ReadHostFile(file);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty()) pids.push_back(static_cast<pid_t>(std::stol(line)));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return pids;
}

std::string WritePidsLine(const fs::path& file, const std::string& pids) {
  return "printf '%s\\n' " + pids + " > '" + file.string() + ".part' && mv '" + file.string() + ".part' '" +
         file.string() + "'\n";
}

// One area of one described picture, in C:\PICS\, run from C:\WC.
void PutOneArea(const TempBoard& board) {
  board.Put("WC/FILEAREA.DAT", FileAreaRecord({.name = "Pictures", .paths = {"C:\\PICS\\"}}));
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
}

// Two areas, each with one described picture.
void PutTwoAreas(const TempBoard& board) {
  board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({{.name = "Pictures", .paths = {"C:\\PICS\\"}},
                                                  {.name = "More", .paths = {"C:\\MORE\\"}}}));
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  board.PutFixture("MORE/SUNSET.GIF", "SUNSET.GIF");
}

std::string AreaCommand(int area) {
  return "WCFILE /D:KAPLOR.TMP /A:" + std::to_string(area) + " /P:1,12,15,40 /E  /K /C /F";
}

// A stand-in's grandchild that takes no SIGTERM: only a SIGKILL ends it.
constexpr const char* kStubbornGrandchild = "sh -c \"trap '' TERM; exec sleep 600\" &\n";

// The leader of a process group of its own, as a shell's job is, that
// becomes the run.
fs::path PutGroupLeader(const TempBoard& board) {
  return WriteScript(board.Private() / "leader", std::string("exec setsid ") + KAPLOR_BINARY + " \"$@\"\n");
}

struct EndedRunCase {
  const char* name;
  bool dosbox;
  int signal_number;
  bool group = false;
};

// kaplor ended by a signal that only it gets, or its whole process group
// (timeout -s KILL, kill -9 %1), while its import runs: every process of
// the import is gone soon after, be it DOSBox behind dosbox-comspec or a
// grandchild of a stand-in that takes no SIGTERM.
void EndTheRunDuringItsImport(const EndedRunCase& c) {
  TempBoard board;
  PutOneArea(board);
  const fs::path pids = board.Private() / "import.pids";
  RunOptions options{.directory = "WC"};
  if (c.dosbox) {
    // DOSBox through a wrapper that leaves its process id behind; WCFILE
    // waits for a key that nobody presses.
    board.Put("WC/WCFILE.BAT", "ECHO WCFILE > STARTED.TXT\r\nPAUSE\r\n");
    const fs::path wrapper =
        WriteScript(board.Private() / "dosbox", WritePidsLine(pids, "$$") + "exec dosbox \"$@\"\n");
    options.comspec = DosboxComspec();
    options.extra_env = {"DOSBOX_COMSPEC_DOSBOX=" + wrapper.string(), "DOSBOX_COMSPEC_TIME_LIMIT=120"};
  } else {
    const fs::path stand_in =
        board.PutScript("BIN/COMSPEC", kStubbornGrandchild + WritePidsLine(pids, "$$ $!") + "wait\n");
    options.comspec = stand_in.string();
  }
  if (c.group) options.binary = PutGroupLeader(board).string();
  PipedRun run(board, {"A=1"}, options);
  ASSERT_TRUE(Eventually([&] { return fs::exists(pids); })) << "the import did not start";
  // Inside DOSBox, WCFILE has begun and waits.
  if (c.dosbox) {
    ASSERT_TRUE(Eventually([&] { return board.Exists("WC/STARTED.TXT"); })) << "WCFILE did not start";
  }
  const std::vector<pid_t> import = PidsIn(pids);
  ASSERT_FALSE(import.empty());
  kill(c.group ? -run.pid() : run.pid(), c.signal_number);
  for (const pid_t pid : import) {
    EXPECT_TRUE(Eventually([&] { return !Alive(pid); })) << "process " << pid << " of the import outlived the run";
    if (Alive(pid)) kill(pid, SIGKILL);
  }
  const RunResult result = run.Finish();
  EXPECT_EQ(result.exit_status, -1) << "not ended by the signal";
}

TEST(EndedRun, LeavesNoProcessOfItsImport) {
  const EndedRunCase cases[] = {
      {"stand-in with a grandchild, SIGKILL", false, SIGKILL},
      {"stand-in with a grandchild, SIGTERM", false, SIGTERM},
      {"stand-in with a grandchild, SIGKILL to the group", false, SIGKILL, true},
      {"stand-in with a grandchild, SIGTERM to the group", false, SIGTERM, true},
  };
  for (const EndedRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    EndTheRunDuringItsImport(c);
  }
}

// The same with DOSBox as the import: a test of its own, so that a machine
// without dosbox shows it skipped rather than passed. Its suite is the one
// ctest counts as booting DOSBox.
TEST(DosboxComspec, EndedRunLeavesNoProcessOfItsImport) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  const EndedRunCase cases[] = {
      {"dosbox-comspec, SIGKILL", true, SIGKILL},
      {"dosbox-comspec, SIGTERM", true, SIGTERM},
      {"dosbox-comspec, SIGKILL to the group", true, SIGKILL, true},
      {"dosbox-comspec, SIGTERM to the group", true, SIGTERM, true},
  };
  for (const EndedRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    EndTheRunDuringItsImport(c);
  }
}

// The keeper killed by itself (the OOM killer's likely pick) while its
// import runs, the run fed by a pipe that only its end closes (yes x |):
// the import's processes end with the keeper, though the command processor
// and its grandchild take no SIGTERM; the import is reported as failed;
// the next area's import starts only once nothing of the last one runs;
// and the run ends.
TEST(KilledKeeper, TakesItsImportWithItAndTheRunGoesOn) {
  TempBoard board;
  PutTwoAreas(board);
  const fs::path pids = board.Private() / "import.pids";
  const fs::path seen = board.Private() / "second";
  // The first area's import waits; the second's looks for the first's
  // processes, its keeper among them.
  const fs::path comspec = board.PutScript("BIN/COMSPEC",
                                           "case $2 in *' /A:1 '*)\n"
                                           "  trap '' TERM\n" +
                                               std::string(kStubbornGrandchild) + WritePidsLine(pids, "$PPID $$ $!") +
                                               "  wait; wait; exit 0 ;;\n"
                                               "esac\n"
                                               "for pid in $(cat '" +
                                               pids.string() +
                                               "'); do\n"
                                               "  if kill -0 $pid 2>/dev/null; then echo \"$pid still runs\"; fi\n"
                                               "done > '" +
                                               seen.string() + "'\n");
  PipedRun run(board, {"ALL"}, {.directory = "WC", .comspec = comspec.string()});
  run.Type("xx");
  ASSERT_TRUE(Eventually([&] { return fs::exists(pids); })) << "the import did not start";
  const std::vector<pid_t> import = PidsIn(pids);
  ASSERT_EQ(import.size(), 3U);
  kill(import[0], SIGKILL);
  for (const pid_t pid : import) {
    EXPECT_TRUE(Eventually([&] { return !Alive(pid); })) << "process " << pid << " outlived its keeper";
    if (Alive(pid)) kill(pid, SIGKILL);
  }
  ASSERT_TRUE(Eventually([&] { return fs::exists(seen); })) << "the second area was not imported";
  const RunResult result = run.Finish();
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(ReadHostFile(seen), "") << "the imports overlapped";
  EXPECT_EQ(result.errors, "kaplor: area 1: " + comspec.string() + " /C " + AreaCommand(1) +
                               " failed: its keeper ended by signal 9 (Killed)\n");
  EXPECT_EQ(ClosingLineCounts(result.closing_line),
            "ALL: 2 areas taken, 2 pictures found, 2 described, 2 imports run, 1 failed, exit status 1")
      << result.closing_line;
}

// A host command processor that fails: each import's failure on standard
// error, the run going on as before (the listing deleted, the next area
// imported), and exit status 1.
TEST(FailedImport, IsReportedAndEndsTheRunWithStatusOne) {
  struct Case {
    const char* name;
    std::string action;
    std::string end;
  };
  const Case cases[] = {
      {"WCFILE missing", "exit 1", "ended with status 1"},
      {"no DOSBox", "exit 2", "ended with status 2"},
      {"time limit", "exit 124", "ended with status 124"},
      {"crashed", "ulimit -c 0; kill -SEGV $$", "ended by signal 11 (Segmentation fault)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    PutTwoAreas(board);
    const fs::path listings = board.Private() / "listings";
    const fs::path comspec =
        board.PutScript("BIN/COMSPEC", "cat KAPLOR.TMP >> '" + listings.string() + "'\n" + c.action + "\n");
    const RunResult run = RunKaplor(board, {"ALL"}, {.directory = "WC", .comspec = comspec.string(), .input = "xx"});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "kaplor: area 1: " + comspec.string() + " /C " + AreaCommand(1) + " " + c.end + "\n" +
                              "kaplor: area 2: " + comspec.string() + " /C " + AreaCommand(2) + " " + c.end + "\n");
    EXPECT_EQ(ClosingLineCounts(run.closing_line),
              "ALL: 2 areas taken, 2 pictures found, 2 described, 2 imports run, 2 failed, exit status 1")
        << run.closing_line;
    EXPECT_TRUE(run.output.ends_with(kClosingLines)) << run.output;
    EXPECT_EQ(ReadHostFile(listings), Fixture("golden/sunset.txt") + Fixture("golden/sunset.txt"));
    EXPECT_FALSE(board.Exists("WC/KAPLOR.TMP"));
  }
}

// SIGINT to the run's process group (a Ctrl+C where no terminal gives it as
// a key) while an import runs: the import ends as the command processor
// chooses, and the run stops after it as with Esc.
TEST(InterruptedImport, StopsTheRunAfterTheImport) {
  TempBoard board;
  PutTwoAreas(board);
  const fs::path running = board.Private() / "running";
  const fs::path comspec =
      board.PutScript("BIN/COMSPEC", "trap 'exit 0' INT\nprintf '%s\\n' \"$2\" >> '" + board.Private().string() +
                                         "/imports'\nsleep 600 &\n" + WritePidsLine(running, "$$") + "wait\n");
  // The stand-in waits in the shell's own wait, which the trap ends at once:
  // a SIGINT that meets a foreground child between its fork and its exec
  // would be lost to it, and the shell would wait on it.
  PipedRun run(board, {"ALL"},
               {.directory = "WC", .comspec = comspec.string(), .binary = PutGroupLeader(board).string()});
  run.Type("x");  // the first area's poll
  ASSERT_TRUE(Eventually([&] { return fs::exists(running); })) << "the import did not start";
  kill(-run.pid(), SIGINT);
  ASSERT_TRUE(run.WaitFor("Aborted from keyboard!"));
  const RunResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(ReadHostFile(board.Private() / "imports"), AreaCommand(1) + "\n");
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(ClosingLineCounts(result.closing_line),
            "ALL: 1 areas taken, 1 pictures found, 1 described, 1 imports run, 0 failed, exit status 0")
      << result.closing_line;
  if (std::optional<std::string> rest = AfterBanner(result.output)) {
    EXPECT_EQ(*rest, "Proccessing Area #1: Pictures\n\nAborted from keyboard!\n");
  }
}

// With standard error the terminal, a run that goes well adds nothing to
// what the terminal shows.
TEST(ClosingLine, IsNotWrittenOnATerminal) {
  TempBoard board;
  PutOneArea(board);
  const fs::path comspec = board.PutStandInComspec("BIN/COMSPEC");
  PtyResult run =
      RunKaplorOnPty(board, {"A=1"}, {}, {.directory = "WC", .comspec = comspec.string(), .errors_on_terminal = true});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  const std::string screen = ParseTerminalOutput(run.output).text;
  EXPECT_EQ(screen.find("kaplor:"), std::string::npos) << screen;
  EXPECT_TRUE(screen.ends_with("Proccessing Area #1: Pictures\n\nThat's all, folks!\n\n")) << screen;
  EXPECT_EQ(board.CommandProcessorRuns().size(), 1U);
}

// The board's directory on a read-only disk: the screen shows the error
// report as ever, standard error the host path and the host's reason.
TEST(ErrorReportCause, NamesTheHostPathAndTheHostsError) {
  TempBoard board;
  PutOneArea(board);
  const fs::path wc = board.PathOf("WC");
  const std::string catalogue = board.Read("WC/FILEAREA.DAT");
  fault::TmpfsMount disk(wc, "64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.failure();
  board.Put("WC/FILEAREA.DAT", catalogue);
  if (mount("none", wc.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);
  }
  const RunResult run = RunKaplor(board, {"A=1"}, {.directory = "WC"});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.errors, "kaplor: cannot create " + (wc / "KAPLOR.TMP").string() + ": Read-only file system\n");
  EXPECT_EQ(ClosingLineCounts(run.closing_line),
            "A=1: 1 areas taken, 1 pictures found, 0 described, 0 imports run, 0 failed, exit status 255")
      << run.closing_line;
  if (std::optional<std::string> rest = AfterBanner(run.output)) {
    EXPECT_EQ(*rest,
              "Proccessing Area #1: Pictures\n\nPath/File access error in module KAPLOR   at address 0004:004B\n");
  }
}

// Causes that have no host path name what is missing.
TEST(ErrorReportCause, NamesWhatIsMissing) {
  struct Case {
    const char* name;
    std::optional<std::string> comspec;
    std::string directory;
    std::vector<std::string> env;
    std::string line;
  };
  const Case cases[] = {
      {"COMSPEC empty", "", "WC", {}, "kaplor: cannot start the command processor: COMSPEC is set but empty\n"},
      {"COMSPEC naming nothing",
       "Q:\\NOPE\\COMMAND.COM",
       "WC",
       {},
       "kaplor: cannot start the command processor: COMSPEC Q:\\NOPE\\COMMAND.COM names no file on the mapped "
       "drives\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    PutOneArea(board);
    const RunResult run =
        RunKaplor(board, {"A=1"}, {.directory = c.directory, .comspec = c.comspec, .extra_env = c.env});
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.errors, c.line);
    EXPECT_TRUE(FinalErrorReport(run.output)) << run.output;
  }
}

}  // namespace
}  // namespace kaplor::e2e
