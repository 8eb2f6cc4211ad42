// tools/dosbox-comspec as the sysop meets it: what DOS showed reaches the
// caller's screen, a WCFILE that DOS cannot find is reported, an import that
// waits for a key or loops ends at the time limit, a signal ends DOSBox at
// once, and no DOSBox or work directory outlives the command processor.
// Each case boots a real headless DOSBox and skips without one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCommand = "WCFILE /D:KAPLOR.TMP /A:1 /P:1,12,15,51 /E  /K /C /F";

// A WCFILE.COM that prints one line through DOS and puts another straight
// into video memory at row 5, as programs with their own screen code do.
constexpr unsigned char kTwoWayTalkerCode[] = {
    0xB4, 0x09,        // mov ah,09h
    0xBA, 0x21, 0x01,  // mov dx,0121h      the DOS text
    0xCD, 0x21,        // int 21h
    0xB8, 0x00, 0xB8,  // mov ax,0B800h
    0x8E, 0xC0,        // mov es,ax
    0xBF, 0x20, 0x03,  // mov di,5*160
    0xBE, 0x2F, 0x01,  // mov si,012Fh      the video text
    0xB4, 0x07,        // mov ah,07h        grey on black
    0xAC,              // lodsb
    0x08, 0xC0,        // or al,al
    0x74, 0x03,        // jz the exit
    0xAB,              // stosw
    0xEB, 0xF8,        // jmp the lodsb
    0xB8, 0x00, 0x4C,  // mov ax,4C00h
    0xCD, 0x21,        // int 21h
};
std::string TwoWayTalker() {
  using namespace std::string_literals;
  return std::string(std::begin(kTwoWayTalkerCode), std::end(kTwoWayTalkerCode)) + "Through DOS\r\n$" +
         "Into video memory\0"s;
}

struct ComspecCase {
  const char* name;
  // Files put into C:\WC beside the run, name and bytes.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> env;
  int exit_status;
  std::string output;          // standard output, whole
  std::string error_fragment;  // "" for no standard error at all
};

const ComspecCase kCases[] = {
    {"a talkative batch file",
     {{"WCFILE.BAT", "@ECHO OFF\r\nECHO Importing %1\r\nECHO 7 descriptions taken\r\n"}},
     {},
     0,
     "Importing /D:KAPLOR.TMP\n7 descriptions taken\n",
     ""},
    {"a program writing through DOS and into video memory",
     {{"WCFILE.COM", TwoWayTalker()}},
     {},
     0,
     "Through DOS\n\n\n\n\nInto video memory\n",
     ""},
    // DOSBox's COMMAND /C would stop WCFILE.BAT at its CALL.
    {"a batch file that calls another and goes on",
     {{"WCFILE.BAT", "@ECHO OFF\r\nCALL PREPARE.BAT\r\nECHO after it\r\n"}, {"PREPARE.BAT", "ECHO preparing\r\n"}},
     {},
     0,
     "preparing\nafter it\n",
     ""},
    {"no WCFILE on the drive", {}, {}, 1, "Bad command or file name\n", "could not find the program of \"WCFILE"},
    // Nothing can press the key inside a headless DOSBox.
    // The screen at the limit tells what the command waited for.
    {"a batch file that waits for a key",
     {{"WCFILE.BAT", "ECHO Insert the next disk\r\nPAUSE\r\n"}},
     {"DOSBOX_COMSPEC_TIME_LIMIT=2"},
     124,
     "Insert the next disk\nPress any key to continue.\n",
     "did not end within 2 seconds (DOSBOX_COMSPEC_TIME_LIMIT); DOSBox was ended"},
    // A program that waits in the BIOS, not in DOS: "Waiting", then
    // xor ax,ax / int 16h.
    {"a program that waits for a key in the BIOS",
     {{"WCFILE.COM", std::string("\xB4\x09\xBA\x0C\x01\xCD\x21\x31\xC0\xCD\x16\xC3Waiting\r\n$")}},
     {"DOSBOX_COMSPEC_TIME_LIMIT=2"},
     124,
     "Waiting\n",
     "did not end within 2 seconds"},
    // The same after setting the video mode, which clears all of video
    // memory: xor ah,ah / mov al,3 / int 10h first.
    {"a program that sets the video mode and waits for a key",
     {{"WCFILE.COM",
       std::string("\x30\xE4\xB0\x03\xCD\x10\xB4\x09\xBA\x12\x01\xCD\x21\x31\xC0\xCD\x16\xC3Waiting\r\n$")}},
     {"DOSBOX_COMSPEC_TIME_LIMIT=2"},
     124,
     "Waiting\n",
     "did not end within 2 seconds"},
    // Box-drawing and accented letters of code page 437.
    {"code page 437 on a UTF-8 locale",
     {{"WCFILE.BAT", "@ECHO OFF\r\nECHO \xC9\xCD\xCD\xBB M\x81ller\r\n"}},
     {"LC_ALL=C.UTF-8"},
     0,
     "\u2554\u2550\u2550\u2557 M\u00FCller\n",
     ""},
    // The C locale's character set is ASCII: what it lacks shows as "?",
    // above all 81h, which would reach the terminal as a C1 control code.
    {"code page 437 on the C locale",
     {{"WCFILE.BAT", "@ECHO OFF\r\nECHO \xC9\xCD\xCD\xBB M\x81ller \x9B\x9F\r\n"}},
     {"LC_ALL=C"},
     0,
     "???? M?ller ??\n",
     ""},
    // DOSBox's shell runs the batch file's lines itself: the timer that
    // ticks for a program never ticks, and DOSBox does not act on SIGTERM.
    {"a batch file that loops",
     {{"WCFILE.BAT", "@ECHO OFF\r\nECHO Looping\r\n:L\r\nGOTO L\r\n"}},
     {"DOSBOX_COMSPEC_TIME_LIMIT=2"},
     124,
     "Looping\n",
     "did not end within 2 seconds (DOSBOX_COMSPEC_TIME_LIMIT); DOSBox was ended"},
};

// The temporary directory as the runs left it: no work directory of
// dosbox-comspec's, whatever way the run ended.
std::vector<std::string> WorkDirectories(const fs::path& temporary) {
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(temporary)) {
    if (entry.path().filename().string().starts_with("dosbox-comspec")) left.push_back(entry.path().string());
  }
  return left;
}

TEST(DosboxComspec, ScreenMissingCommandAndTimeLimit) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  for (const ComspecCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.MakeDirectory("WC");
    for (const auto& [name, bytes] : c.files) board.Put("WC/" + name, bytes);
    std::vector<std::string> env = c.env;
    env.push_back("TMPDIR=" + board.Private().string());
    const auto started = Clock::now();
    RunResult run = RunKaplor(board, {"/C", std::string(kCommand)},
                              {.directory = "WC", .binary = DosboxComspec(), .extra_env = env});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.output, c.output);
    if (c.error_fragment.empty()) {
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_NE(run.errors.find(c.error_fragment), std::string::npos) << run.errors;
    }
    EXPECT_EQ(run.errors.find("Killed"), std::string::npos) << run.errors;
    // Far short of the 15 seconds a DOSBox that ignored the limit's first
    // stop took.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(8));
    EXPECT_EQ(WorkDirectories(board.Private()), std::vector<std::string>{});
  }
}

// Started with the signals ignored that a caller may ignore (SIGINT from
// "kaplor all &" in sh, SIGHUP from nohup) and SIGUSR1, by which the time
// limit reaches the script: the limit still holds.
TEST(DosboxComspec, TheTimeLimitHoldsWhateverTheCallerIgnores) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  TempBoard board;
  board.Put("WC/WCFILE.BAT", "@ECHO OFF\r\nECHO Looping\r\n:L\r\nGOTO L\r\n");
  RunResult run = RunKaplor(board, {"/C", "WCFILE"},
                            {.directory = "WC",
                             .binary = DosboxComspec(),
                             .extra_env = {"DOSBOX_COMSPEC_TIME_LIMIT=2", "TMPDIR=" + board.Private().string()},
                             .ignored_signals = {SIGINT, SIGHUP, SIGUSR1}});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 124);
  EXPECT_EQ(run.output, "Looping\n");
  EXPECT_EQ(WorkDirectories(board.Private()), std::vector<std::string>{});
}

TEST(DosboxComspec, WcfileScreenReachesKaplorsScreen) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  TempBoard board;
  board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({{.name = "Pictures", .paths = {"C:\\PICS\\"}}}));
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  board.Put("WC/WCFILE.BAT", "@ECHO OFF\r\nECHO WCFILE took %1\r\n");
  RunResult run = RunKaplor(board, {"a=1"}, {.directory = "WC", .comspec = DosboxComspec()});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_NE(run.output.find("\nWCFILE took /D:KAPLOR.TMP\n"), std::string::npos) << run.output;
}

// Ctrl+C typed while WCFILE waits for a key: kaplor leaves the terminal's
// interrupt to its child, the command processor ends DOSBox, and the run goes
// on to its end instead of waiting for the time limit; the import it cut
// short is a failed one.
TEST(DosboxComspec, CtrlCOnTheTerminalEndsTheImport) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  TempBoard board;
  board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({{.name = "Pictures", .paths = {"C:\\PICS\\"}}}));
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  // The file it leaves tells the test that DOS runs the batch file, at its
  // PAUSE.
  board.Put("WC/WCFILE.BAT", "ECHO x> PAUSING\r\nECHO Insert the next disk\r\nPAUSE\r\n");
  // A limit well beyond the harness's own net, so that only Ctrl+C can end
  // the import in time.
  RunOptions options{.directory = "WC", .comspec = DosboxComspec(), .extra_env = {"DOSBOX_COMSPEC_TIME_LIMIT=60"}};
  // The heading comes before the import; the key once DOS has come to the
  // batch file.
  PtyStep interrupt{.wait_for = "Proccessing Area #1", .keys = "\x03", .act = [&board](PtyControl&) {
                      EXPECT_TRUE(Eventually([&board] { return board.Exists("WC/PAUSING"); }))
                          << "DOS never came to WCFILE.BAT";
                    }};
  PtyResult run = RunKaplorOnPty(board, {"all"}, {interrupt}, options);
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.errors.find("kaplor: area 1: " + DosboxComspec() +
                            " /C WCFILE /D:KAPLOR.TMP /A:1 /P:1,12,15,40 /E  /K /C /F ended with status 130\n"),
            std::string::npos)
      << run.errors;
  EXPECT_TRUE(run.mode_restored) << run.mode_difference;
  EXPECT_NE(run.errors.find("dosbox-comspec: ended by SIGINT; DOSBox was ended"), std::string::npos) << run.errors;
  EXPECT_NE(ParseTerminalOutput(run.output).text.find("That's all, folks!"), std::string::npos);
  EXPECT_FALSE(board.Exists("WC/KAPLOR.TMP"));
}

// Whether the process runs: a zombie does not (DOSBox orphaned by a killed
// command processor may stay one where nothing reaps it).
bool Running(pid_t pid) {
  const std::string stat = ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end_of_name = stat.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < stat.size() && stat[end_of_name + 2] != 'Z';
}

// dosbox-comspec started in C:\WC of the board for kCommand, its standard
// error into a file, DOSBox through a wrapper that leaves DOSBox's process
// id in a file, its work directory in the board's private directory; in a
// process group of its own when asked, as kaplor's whole run is.
struct StartedComspec {
  pid_t pid = -1;
  fs::path dosbox_pid_file;
  fs::path errors;
  pid_t DosboxPid() const {
    const std::string text = ReadHostFile(dosbox_pid_file);
    return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
  }
};
StartedComspec StartComspec(const TempBoard& board, bool own_group) {
  StartedComspec started;
  started.dosbox_pid_file = board.Private() / "dosbox.pid";
  started.errors = board.Private() / "errors";
  const fs::path wrapper = board.Private() / "dosbox";
  const std::string pid_file = started.dosbox_pid_file.string();
  WriteScript(wrapper,
              "echo $$ >'" + pid_file + ".part'\nmv '" + pid_file + ".part' '" + pid_file + "'\nexec dosbox \"$@\"\n");
  const std::string directory = board.PathOf("WC").string();
  const std::string drive = "KAPLOR_DRIVE_C=" + board.Root().string();
  const std::string dosbox = "DOSBOX_COMSPEC_DOSBOX=" + wrapper.string();
  const std::string temporary = "TMPDIR=" + board.Private().string();
  const std::string comspec = DosboxComspec();
  const std::string errors = started.errors.string();
  started.pid = fork();
  if (started.pid == 0) {
    if (own_group) setpgid(0, 0);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    FILE* err = freopen(errors.c_str(), "w", stderr);
    if (err == nullptr || freopen("/dev/null", "w", stdout) == nullptr || chdir(directory.c_str()) != 0) _exit(126);
    CloseInheritedDescriptors();
    std::string command(kCommand);
    char* argv[] = {const_cast<char*>(comspec.c_str()), const_cast<char*>("/C"), command.data(), nullptr};
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>(drive.c_str()),
                    const_cast<char*>(dosbox.c_str()), const_cast<char*>(temporary.c_str()), nullptr};
    execve(argv[0], argv, envp);
    _exit(127);
  }
  return started;
}

// Waits until DOSBox is up and DOS has left C:\WC\BUSY, the batch file's
// sign that it runs.
bool DosIsBusy(const TempBoard& board, const StartedComspec& started) {
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!(fs::exists(started.dosbox_pid_file) && board.Exists("WC/BUSY")) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return started.DosboxPid() > 0 && board.Exists("WC/BUSY");
}

// Returns whether the child ended within the time, its wait status in
// `status`; kills it when it did not.
bool Returned(pid_t child, std::chrono::seconds within, int& status) {
  const auto deadline = Clock::now() + within;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The batch files of a DOS that waits for a key, and of one kept busy by
// DOSBox's own shell, which then does not act on SIGTERM.
const struct {
  const char* name;
  const char* batch;
} kBusyDos[] = {
    {"at a PAUSE", "ECHO x> BUSY\r\nPAUSE\r\n"},
    {"in a batch file's loop", "@ECHO OFF\r\nECHO x> BUSY\r\n:L\r\nGOTO L\r\n"},
};

// A signal to the command processor while DOS is busy: DOSBox ends at once,
// not at the time limit, the command processor returns with the signal's
// status, and its work directory is gone.
TEST(DosboxComspec, SignalsEndDosboxAtOnce) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  const struct {
    int signal;
    int exit_status;
    const char* name;
  } kSignals[] = {{SIGTERM, 143, "SIGTERM"}, {SIGINT, 130, "SIGINT"}, {SIGHUP, 129, "SIGHUP"}};
  for (const auto& dos : kBusyDos) {
    for (const auto& s : kSignals) {
      SCOPED_TRACE(std::string(s.name) + ", DOS " + dos.name);
      TempBoard board;
      board.Put("WC/WCFILE.BAT", dos.batch);
      const StartedComspec started = StartComspec(board, false);
      ASSERT_GT(started.pid, 0);
      const bool busy = DosIsBusy(board, started);
      kill(started.pid, s.signal);
      int status = 0;
      EXPECT_TRUE(Returned(started.pid, std::chrono::seconds(10), status))
          << "the command processor did not return after " << s.name;
      ASSERT_TRUE(busy) << "DOS did not come to the batch file";
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), s.exit_status);
      const std::string errors = ReadHostFile(started.errors);
      EXPECT_EQ(errors, std::string("dosbox-comspec: ended by ") + s.name + "; DOSBox was ended\n");
      const pid_t dosbox_pid = started.DosboxPid();
      EXPECT_FALSE(Running(dosbox_pid)) << "DOSBox is still running";
      if (Running(dosbox_pid)) kill(dosbox_pid, SIGKILL);
      EXPECT_EQ(WorkDirectories(board.Private()), std::vector<std::string>{});
    }
  }
}

// SIGKILL, which nothing can catch, to the command processor alone and to
// its whole process group (the run's, as timeout -s KILL sends it): DOSBox
// goes with it, within 2 seconds. The work directory goes too, at once when
// the command processor alone died, else at the next run's start.
TEST(DosboxComspec, KilledOutrightTakesDosboxWithIt) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  for (const bool whole_group : {false, true}) {
    SCOPED_TRACE(whole_group ? "the process group" : "the command processor alone");
    TempBoard board;
    board.Put("WC/WCFILE.BAT", kBusyDos[1].batch);
    const StartedComspec started = StartComspec(board, true);
    ASSERT_GT(started.pid, 0);
    const bool busy = DosIsBusy(board, started);
    kill(whole_group ? -started.pid : started.pid, SIGKILL);
    int status = 0;
    waitpid(started.pid, &status, 0);
    ASSERT_TRUE(busy) << "DOS did not come to the batch file";
    const pid_t dosbox_pid = started.DosboxPid();
    EXPECT_TRUE(Eventually([&] { return !Running(dosbox_pid); })) << "DOSBox outlived its command processor";
    if (Running(dosbox_pid)) kill(dosbox_pid, SIGKILL);
    if (whole_group) {
      EXPECT_EQ(WorkDirectories(board.Private()).size(), 1u);
      // The next run finds it without its owner and removes it.
      board.Put("WC/WCFILE.BAT", "@ECHO OFF\r\nECHO next\r\n");
      RunResult next = RunKaplor(
          board, {"/C", "WCFILE"},
          {.directory = "WC", .binary = DosboxComspec(), .extra_env = {"TMPDIR=" + board.Private().string()}});
      EXPECT_EQ(next.exit_status, 0);
      EXPECT_EQ(next.output, "next\n");
    }
    EXPECT_TRUE(Eventually([&] { return WorkDirectories(board.Private()).empty(); }))
        << testing::PrintToString(WorkDirectories(board.Private()));
    if (whole_group) kill(-started.pid, SIGKILL);
  }
}

// The host paths that go into DOSBox's MOUNT lines, and the directory its CD
// line enters: what DOSBox would expand (%) or misread there is refused
// before DOSBox starts. The drive's directory is set by a wrapper, since
// the harness maps drive C: to the board itself.
TEST(DosboxComspec, RefusesPathsDosboxWouldMisread) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  const struct {
    const char* name;
    std::string drive;      // below the board's private directory, "" for the board
    std::string tmpdir;     // below the board's private directory, "" for none
    std::string directory;  // the working directory below C:
    std::string fragment;
  } cases[] = {
      {"a variable in the drive's path", "x%PATH%y", "", "", "the drive directory"},
      {"a lone % in the drive's path", "50%", "", "", "the drive directory"},
      {"a line break in the drive's path", "two\nlines", "", "", "the drive directory"},
      {"a double quote in the drive's path", "say\"so", "", "", "the drive directory"},
      {"a % in the temporary directory", "", "t%TEMP%t", "", "the temporary directory"},
      {"a % in the working directory", "", "", "WC/A%B%", "is not a DOS 8.3 name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.Put("WC/WCFILE.BAT", "ECHO ran > RAN.TXT\r\n");
    std::string binary = DosboxComspec();
    if (!c.drive.empty()) {
      const fs::path drive = board.Private() / c.drive;
      fs::create_directories(drive / "WC");
      WriteHostFile(drive / "WC" / "WCFILE.BAT", "ECHO ran > RAN.TXT\r\n");
      binary =
          WriteScript(board.Private() / "comspec", "cd '" + (drive / "WC").string() + "' || exit 99\nKAPLOR_DRIVE_C='" +
                                                       drive.string() + "' exec '" + DosboxComspec() + "' \"$@\"\n")
              .string();
    }
    std::vector<std::string> env;
    if (!c.tmpdir.empty()) {
      fs::create_directories(board.Private() / c.tmpdir);
      env.push_back("TMPDIR=" + (board.Private() / c.tmpdir).string());
    }
    const std::string directory = c.directory.empty() ? "WC" : c.directory;
    board.MakeDirectory(directory);
    RunResult run = RunKaplor(board, {"/C", "WCFILE"}, {.directory = directory, .binary = binary, .extra_env = env});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find(c.fragment), std::string::npos) << run.errors;
    EXPECT_FALSE(board.Exists(directory + "/RAN.TXT"));
  }
}

// A DOSBox that does not act on SIGTERM (one that has just started, or
// whose DOS is busy): a stand-in that only notes the SIGTERM is killed
// 0.3 seconds later, and the command processor returns within a second.
TEST(DosboxComspec, ADosboxDeafToSigtermIsKilled) {
  TempBoard board;
  board.MakeDirectory("WC");
  const fs::path ready = board.Private() / "ready";
  const fs::path record = board.Private() / "record";
  const fs::path stand_in = WriteScript(board.Private() / "dosbox", "trap 'echo term >>\"" + record.string() +
                                                                        "\"' TERM\n"
                                                                        "echo $$ >\"" +
                                                                        ready.string() + ".part\" && mv \"" +
                                                                        ready.string() + ".part\" \"" + ready.string() +
                                                                        "\"\n"
                                                                        "while :; do sleep 1 & wait $!; done\n");
  PipedRun run(board, {"/C", "WCFILE"},
               {.directory = "WC",
                .binary = DosboxComspec(),
                .extra_env = {"DOSBOX_COMSPEC_DOSBOX=" + stand_in.string(), "TMPDIR=" + board.Private().string()}});
  ASSERT_TRUE(Eventually([&] { return fs::exists(ready); })) << "the stand-in did not start";
  const pid_t stand_in_pid = static_cast<pid_t>(std::stol(ReadHostFile(ready)));
  const auto stopped = Clock::now();
  kill(run.pid(), SIGTERM);
  RunResult result = run.Finish();
  EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(3));
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.exit_status, 143);
  EXPECT_EQ(result.errors, "dosbox-comspec: ended by SIGTERM; DOSBox was ended\n");
  EXPECT_EQ(ReadHostFile(record), "term\n");
  EXPECT_FALSE(Running(stand_in_pid));
  EXPECT_EQ(WorkDirectories(board.Private()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kaplor::e2e
