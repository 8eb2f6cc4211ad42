// A run ended by a signal, and node identities and command lines built to
// attack: the terminal comes back, nothing outside the board's directories
// is touched, and no program but the command processor is started.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>

#include "fault_support.h"
#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;

// Shown by the stand-in below once it holds the program in its import.
constexpr std::string_view kImportRunning = "[import running]";

// The stand-in keeps the program waiting until the program is gone: it
// reads the terminal, which the end of the program, the terminal's
// controlling process, hangs up.
fs::path PutWaitingComspec(const TempBoard& board) {
  return board.PutScript("BIN/WAITING", "echo '" + std::string(kImportRunning) + "'\nread line\n");
}

TEST(EndingSignal, DuringTheImportRestoresTheTerminalAndLeavesTheWorkFileToTheNextRun) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGHUP");
    TempBoard board;
    board.Put("WC/FILEAREA.DAT", FileAreaRecord({.name = "Pictures", .paths = {"C:\\PICS\\"}}));
    board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
    const fs::path waiting = PutWaitingComspec(board);
    const PtyStep during_import{.wait_for = std::string(kImportRunning),
                                .act = [&](PtyControl& control) { kill(control.pid, signal_number); }};
    PtyResult run = RunKaplorOnPty(board, {"ALL"}, {during_import}, {.directory = "WC", .comspec = waiting.string()});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, -1) << "not ended by the signal";
    EXPECT_TRUE(run.mode_restored) << run.mode_difference;
    EXPECT_EQ(run.errors, "");
    StyledText screen = ParseTerminalOutput(run.output);
    EXPECT_NE(screen.text.find("Proccessing Area #1: Pictures\n"), std::string::npos) << screen.text;
    EXPECT_EQ(screen.final_colours, "");
    EXPECT_EQ(board.Read("WC/KAPLOR.TMP"), Fixture("golden/sunset.txt"));

    // The next run starts from an empty listing.
    const fs::path comspec = board.PutStandInComspec("BIN/COMSPEC");
    // The leftover KAPLOR.TMP is still there when this run begins. Were it appended to,
    // comspec.listing would hold the listing twice. This run ends normally and so removes the
    // file, which leaves FILEAREA.DAT alone.
    RunResult next = RunKaplor(board, {"ALL"}, {.directory = "WC", .comspec = comspec.string(), .input = "x"});
    EXPECT_EQ(next.exit_status, 0);
    EXPECT_EQ(board.Read("comspec.listing"), Fixture("golden/sunset.txt"));
    EXPECT_EQ(board.List("WC"), std::vector<std::string>{"FILEAREA.DAT"});
  }
}

// Waiting at the prompt the terminal is in the program's key mode; the
// signal handler must put it back.
TEST(EndingSignal, AtThePromptRestoresTheTerminal) {
  // By default each of these ends a process, so each one has to reach the handler for the terminal
  // to be put back, and must still end the program as a signal does.
  for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempBoard board;
    board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
    const PtyStep at_prompt{.wait_for = "Enter the name of the output file: ", .act = [&](PtyControl& control) {
                              // The prompt's text can arrive before the terminal is in key mode. A
                              // signal sent that early would find nothing to restore, and the mode
                              // check below would pass without proving anything.
                              if (Eventually([&] { return fault::InKeyMode(control.pid); }))
                                kill(control.pid, signal_number);
                            }};
    PtyResult run = RunKaplorOnPty(board, {"CDROM"}, {at_prompt}, {.directory = "PICS"});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, -1) << "not ended by the signal";
    EXPECT_TRUE(run.mode_restored) << run.mode_difference;
    EXPECT_EQ(ParseTerminalOutput(run.output).final_colours, "");
    EXPECT_EQ(board.List("PICS"), std::vector<std::string>{"SUNSET.GIF"});
  }
}

// A board with a sentinel directory beside it, a described picture in
// every place a path could lead to, and programs named like the words of
// the attacks on the search path, each recording that it was started.
class AttackBoard {
 public:
  AttackBoard() {
    sentinel_ = board_.Root().parent_path() / "sentinel";
    fs::create_directories(sentinel_);
    // The picture has a description of its own, so a run that reached it would have something to
    // list where the tests expect "No descriptions found" or no import.
    WriteHostFile(sentinel_ / "S.GIF", fault::MakePicture(1, 1, {"Outside the board"}));
    WriteHostFile(sentinel_ / "FILEAREA.DAT", FileAreaRecord({.name = "Outside", .paths = {"\\"}}));
    // Taken after the last write to the sentinel and before any run, because ExpectNothingElse
    // compares against it.
    sentinel_before_ = Snapshot();
    const std::string sentinel_path = sentinel_.string() + "/";
    // Areas are numbered from 1 in this order: A=2 is the path that climbs out of the drive, A=3
    // the sentinel's own host path.
    board_.Put("WC/FILEAREA.DAT", FileAreaCatalogue({{.name = "Pictures", .paths = {"C:\\PICS\\"}},
                                                     {.name = "Climbing", .paths = {"C:\\..\\..\\SENTINEL\\"}},
                                                     {.name = "Host path", .paths = {sentinel_path}}}));
    board_.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
    comspec_ = board_.PutStandInComspec("BIN/COMSPEC").string();
    const fs::path traps = board_.Private() / "traps";
    // The names are in capitals because the program raises the letters of a node id: id becomes
    // ID, and a shell reading the command would look for that. Their directory comes first on the
    // search path, and each script that starts adds its name and arguments to one file.
    for (const char* name : {"ID", "TOUCH", "WCFILE", "SH", "X", "KAPLOR"}) {
      WriteScript(traps / name,
                  std::string("echo ") + name + " \"$@\" >> '" + (board_.Private() / "started").string() + "'\n");
    }
    path_ = traps.string() + ":/usr/bin:/bin";
  }

  const TempBoard& board() const { return board_; }

  RunResult Run(const std::vector<std::string>& args, std::optional<std::string> node_id, const std::string& input = "",
                const std::string& directory = "WC") const {
    PipedRun run(board_, args, {.directory = directory, .node_id = node_id, .comspec = comspec_, .path = path_});
    run.Type(input);
    return run.Finish();
  }

  // Nothing started but the command processor, the sentinel untouched.
  void ExpectNothingElse(const std::vector<std::string>& pictures = {"SUNSET.GIF"}) const {
    EXPECT_FALSE(fs::exists(board_.Private() / "started")) << "started: " << board_.Read("../harness/started");
    EXPECT_EQ(Snapshot(), sentinel_before_);
    EXPECT_EQ(board_.List("PICS"), pictures);
    std::vector<std::string> root = board_.List("");
    std::erase_if(root, [](const std::string& name) { return name.starts_with("comspec."); });
    EXPECT_EQ(root, (std::vector<std::string>{"BIN", "PICS", "WC"}));
  }

 private:
  // Names, sizes and change times of the sentinel's files.
  std::vector<std::string> Snapshot() const {
    // A rewrite that keeps a file's size still shows in its write time. The entries are sorted
    // because a directory iterator gives them in no fixed order.
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(sentinel_)) {
      entries.push_back(entry.path().string() + " " + std::to_string(entry.file_size()) + " " +
                        std::to_string(entry.last_write_time().time_since_epoch().count()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  TempBoard board_;
  fs::path sentinel_;
  std::vector<std::string> sentinel_before_;
  std::string comspec_;
  std::string path_;
};

std::string Command(const std::string& node_id) {
  return "/C\nWCFILE /D:KAPLOR." + node_id + " /A:1 /P:1,12,15,40 /E  /K /C /F\n";
}

TEST(HostileNodeId, MetacharactersAndHighBytesStayText) {
  const std::string long_valid(75, 'n');  // the longest that keeps the command within 124 characters
  struct Case {
    const char* name;
    std::string node_id;
    std::string work_file;
  };
  // work_file is the node id with a to z raised and everything else kept, bytes above 127
  // included. Had a shell expanded the command, the substitutions would be gone from the recorded
  // text; ${IFS} would give a shell its blank without one in the node id.
  const Case cases[] = {
      {"command substitution", "$(id)", "$(ID)"},
      {"backquotes", "`id`", "`ID`"},
      {"ampersand", "&id", "&ID"},
      {"substitution without blanks", "$(touch${IFS}x)", "$(TOUCH${IFS}X)"},
      {"bytes above 127", "\xe9\xff", "\xe9\xff"},
      {"75 characters", long_valid, std::string(75, 'N')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own board, so files recorded in one cannot pass for the next one's.
    AttackBoard attack;
    RunResult run = attack.Run({"A=1"}, c.node_id);
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(attack.board().Read("comspec.args"), Command(c.work_file));
    EXPECT_EQ(attack.board().Read("comspec.listing"), Fixture("golden/sunset.txt"));
    EXPECT_EQ(attack.board().List("WC"), std::vector<std::string>{"FILEAREA.DAT"});
    attack.ExpectNothingElse();
  }
}

TEST(HostileNodeId, ThatCannotNameAFileInTheDirectoryEndsAtStartUp) {
  // Each of these holds a semicolon, a bar, a blank, a dot, a slash or backslash, a redirection
  // sign or a control character. "$(touch x)" is here for its blank: the same words joined by
  // ${IFS} are accepted in the test above.
  const char* node_ids[] = {";id",  "|id", "a;b", "$(touch x)", "..", "../x", "..\\x", "a/b",
                            "a\\b", " x",  "x ",  "a.b",        "<x", ">x",   "x\x01"};
  for (const char* node_id : node_ids) {
    SCOPED_TRACE(std::string("WCNODEID=") + node_id);
    AttackBoard attack;
    RunResult run = attack.Run({"A=1"}, node_id);
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 255);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      // The report is the whole screen, so the run ended before the line for area 1, unlike the
      // 300-character node id in the next test.
      EXPECT_EQ(*rest, ReportScreen({"Bad file name", 2, 64}));
    }
    EXPECT_FALSE(attack.board().Exists("comspec.args"));
    EXPECT_EQ(attack.board().List("WC"), std::vector<std::string>{"FILEAREA.DAT"});
    attack.ExpectNothingElse();
  }
}

// The command tail holds at most 124 characters of import command.
TEST(HostileNodeId, TooLongForTheImportCommand) {
  struct Case {
    std::size_t length;
    ErrorReport error;
    bool work_file_left;
  };
  // The command has 17 characters before the node id and 32 behind it: 17 + 75 + 32 = 124 still
  // fits, and 76 makes 125. With 200 characters the file name is 207 bytes, which common Linux
  // file systems take; 300 makes 307, above their limit of 255.
  const Case cases[] = {
      {76, {"Illegal function call", 10, 5}, true},
      {200, {"Illegal function call", 10, 5}, true},
      {300, {"Bad file name", 1, 64}, false},  // longer than a host file name may be
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    AttackBoard attack;
    const std::string node_id(c.length, 'N');
    RunResult run = attack.Run({"A=1"}, node_id);
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 255);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(rest->substr(0, 30), "Proccessing Area #1: Pictures\n");
      EXPECT_EQ(FinalErrorReport(*rest), c.error);
    }
    EXPECT_FALSE(attack.board().Exists("comspec.args"));
    // With 76 and 200 characters the listing is already written when the command proves too long,
    // and the file stays behind complete. With 300 the file could not be made at all.
    if (c.work_file_left) {
      EXPECT_EQ(attack.board().List("WC"), (std::vector<std::string>{"FILEAREA.DAT", "KAPLOR." + node_id}));
      EXPECT_EQ(attack.board().Read("WC/KAPLOR." + node_id), Fixture("golden/sunset.txt"));
    } else {
      EXPECT_EQ(attack.board().List("WC"), std::vector<std::string>{"FILEAREA.DAT"});
    }
    attack.ExpectNothingElse();
  }
}

TEST(HostileCommandLine, IsReadAsTheBoardWouldAndLeadsNowhereElse) {
  const std::string imported = "Proccessing Area #1: Pictures\n" + std::string(kClosingLines);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_status;
    std::string rest;     // the screen after the banner
    std::string command;  // the import command, "" when none is started
  };
  // Text behind the digits of the area number, or in a second argument, changes nothing: the
  // command is the one for a plain A=1. Paths that lead to the sentinel give no import and exit
  // status 0, as if nothing were there; only the 300-digit number is an error.
  const Case cases[] = {
      {"area and a semicolon", {"A=1;id"}, 0, imported, Command("TMP")},
      {"area and a substitution", {"A=1", "$(id)"}, 0, imported, Command("TMP")},
      {"area and backquotes", {"a=1`id`|x&x"}, 0, imported, Command("TMP")},
      {"area climbing out of the drive",
       {"A=2"},
       0,
       "Proccessing Area #2: Climbing\n\nNothing done.  No descriptions found\n" + std::string(kClosingLines),
       ""},
      {"area at a host path",
       {"A=3"},
       0,
       "Proccessing Area #3: Host path\n\nNothing done.  No descriptions found\n" + std::string(kClosingLines),
       ""},
      {"file climbing out of the drive", {"C:\\..\\..\\SENTINEL\\S.GIF"}, 0, std::string(kClosingLines), ""},
      {"file with a substitution", {"C:\\PICS\\$(id).GIF"}, 0, std::string(kClosingLines), ""},
      {"file with high bytes", {"C:\\PICS\\\xe9\xff.GIF"}, 0, std::string(kClosingLines), ""},
      {"file in an unknown directory",
       {"C:\\" + std::string(300, 'D') + "\\P.GIF"},
       0,
       "\nUnable to locate matching file area.  Terminating.\n",
       ""},
      {"a 300-digit area", {"A=" + std::string(300, '9')}, 255, ReportScreen({"Overflow", 11, 6}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttackBoard attack;
    RunResult run = attack.Run(c.args, std::nullopt);
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.errors, c.exit_status == 255 ? "kaplor: a number out of range: Overflow\n" : "");
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, c.rest);
    }
    if (c.command.empty()) {
      EXPECT_FALSE(attack.board().Exists("comspec.args"));
    } else {
      EXPECT_EQ(attack.board().Read("comspec.args"), c.command);
    }
    EXPECT_EQ(attack.board().List("WC"), std::vector<std::string>{"FILEAREA.DAT"});
    attack.ExpectNothingElse();
  }
}

// Output names at the prompt that climb out of the drive or hold refused
// characters ask again; a name of shell words is just a name.
TEST(HostileCommandLine, OutputNamesAtThePromptStayOnTheDrive) {
  AttackBoard attack;
  // The carriage returns end three answers. The first two are refused, so the prompt appears three
  // times; the third is taken as it stands and becomes a file in PICS, the directory of this run.
  RunResult run = attack.Run({"CDROM"}, std::nullopt, "..\\..\\..\\SENTINEL\\O.TXT\r|ID\r$(ID)\r", "PICS");
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(Count(run.output, "Enter the name of the output file: "), 3u);
  EXPECT_EQ(attack.board().Read("PICS/$(ID)"), Fixture("golden/sunset.txt"));
  // The new file has to be named here, since the default list expects SUNSET.GIF alone in PICS.
  attack.ExpectNothingElse({"$(ID)", "SUNSET.GIF"});
}

}  // namespace
}  // namespace kaplor::e2e
