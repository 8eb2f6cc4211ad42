// tools/dosbox-comspec as the sysop meets it: what DOS showed reaches the
// caller's screen, a WCFILE that DOS cannot find is reported, an import that
// waits for a key ends at the time limit, and a signal ends DOSBox at once.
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
    // Box-drawing and accented letters of code page 437.
    {"code page 437 on a UTF-8 locale",
     {{"WCFILE.BAT", "@ECHO OFF\r\nECHO \xC9\xCD\xCD\xBB M\x81ller\r\n"}},
     {"LC_ALL=C.UTF-8"},
     0,
     "\u2554\u2550\u2550\u2557 M\u00FCller\n",
     ""},
    {"code page 437 on a locale that is not UTF-8",
     {{"WCFILE.BAT", "@ECHO OFF\r\nECHO \xC9\xCD\xCD\xBB M\x81ller\r\n"}},
     {"LC_ALL=C"},
     0,
     "\xC9\xCD\xCD\xBB M\x81ller\n",
     ""},
};

TEST(DosboxComspec, ScreenMissingCommandAndTimeLimit) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  for (const ComspecCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.MakeDirectory("WC");
    for (const auto& [name, bytes] : c.files) board.Put("WC/" + name, bytes);
    RunResult run = RunKaplor(board, {"/C", std::string(kCommand)},
                              {.directory = "WC", .binary = DosboxComspec(), .extra_env = c.env});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.output, c.output);
    if (c.error_fragment.empty()) {
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_NE(run.errors.find(c.error_fragment), std::string::npos) << run.errors;
    }
  }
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

bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// A signal to the command processor while WCFILE waits for a key: DOSBox
// ends at once, not at the time limit, and the command processor returns.
// DOSBox is started through a wrapper that leaves its process id behind.
TEST(DosboxComspec, SignalsEndDosboxAtOnce) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  const struct {
    int signal;
    int exit_status;
    const char* name;
  } kSignals[] = {{SIGTERM, 143, "SIGTERM"}, {SIGINT, 130, "SIGINT"}, {SIGHUP, 129, "SIGHUP"}};
  for (const auto& s : kSignals) {
    SCOPED_TRACE(s.name);
    TempBoard board;
    // The file it leaves tells the test that DOS runs the batch file, at
    // its PAUSE.
    board.Put("WC/WCFILE.BAT", "ECHO x> PAUSING\r\nPAUSE\r\n");
    const fs::path pid_file = board.Private() / "dosbox.pid";
    const fs::path wrapper = board.Private() / "dosbox";
    WriteScript(wrapper, "echo $$ >'" + pid_file.string() + ".part'\nmv '" + pid_file.string() + ".part' '" +
                             pid_file.string() + "'\nexec dosbox \"$@\"\n");
    const fs::path errors = board.Private() / "errors";
    const std::string directory = board.PathOf("WC").string();
    const std::string drive = "KAPLOR_DRIVE_C=" + board.Root().string();
    const std::string dosbox = "DOSBOX_COMSPEC_DOSBOX=" + wrapper.string();
    const std::string comspec = DosboxComspec();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGINT, SIG_DFL);
      signal(SIGHUP, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      FILE* err = freopen(errors.c_str(), "w", stderr);
      if (err == nullptr || freopen("/dev/null", "w", stdout) == nullptr || chdir(directory.c_str()) != 0) _exit(126);
      CloseInheritedDescriptors();
      std::string command(kCommand);
      char* argv[] = {const_cast<char*>(comspec.c_str()), const_cast<char*>("/C"), command.data(), nullptr};
      char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>(drive.c_str()),
                      const_cast<char*>(dosbox.c_str()), nullptr};
      execve(argv[0], argv, envp);
      _exit(127);
    }

    // DOSBox is up once its process id is there, and at the PAUSE once DOS
    // has left its file.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!(fs::exists(pid_file) && board.Exists("WC/PAUSING")) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string pid_text = ReadHostFile(pid_file);
    const pid_t dosbox_pid = pid_text.empty() ? 0 : static_cast<pid_t>(std::stol(pid_text));
    kill(child, s.signal);

    int status = 0;
    deadline = Clock::now() + std::chrono::seconds(10);
    while (waitpid(child, &status, WNOHANG) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool returned = Clock::now() < deadline;
    if (!returned) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    EXPECT_TRUE(returned) << "the command processor did not return after " << s.name;
    ASSERT_GT(dosbox_pid, 0) << "DOSBox did not start";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), s.exit_status);
    EXPECT_NE(ReadHostFile(errors).find(std::string("ended by ") + s.name), std::string::npos) << ReadHostFile(errors);
    EXPECT_FALSE(Alive(dosbox_pid)) << "DOSBox is still running";
    if (Alive(dosbox_pid)) kill(dosbox_pid, SIGKILL);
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

// DOSBox loses a SIGTERM that comes while it starts. A stand-in that loses
// the first two (as many as one signal to timeout(1) can bring it) and
// ends by itself on the third shows that a stop in that time is told
// again, not left to the SIGKILL 5 seconds later.
TEST(DosboxComspec, StopWhileDosboxStartsIsToldAgain) {
  TempBoard board;
  board.MakeDirectory("WC");
  const fs::path ready = board.Private() / "ready";
  const fs::path record = board.Private() / "record";
  const fs::path stand_in =
      WriteScript(board.Private() / "dosbox",
                  "terms=0\n"
                  "trap 'terms=$((terms + 1)); echo term >>\"" +
                      record.string() + "\"; if [ $terms -ge 3 ]; then echo ended >>\"" + record.string() +
                      "\"; exit 0; fi' TERM\n"
                      "echo up >\"" +
                      ready.string() + ".part\" && mv \"" + ready.string() + ".part\" \"" + ready.string() +
                      "\"\n"
                      "while :; do sleep 1 & wait $!; done\n");
  PipedRun run(
      board, {"/C", "WCFILE"},
      {.directory = "WC", .binary = DosboxComspec(), .extra_env = {"DOSBOX_COMSPEC_DOSBOX=" + stand_in.string()}});
  ASSERT_TRUE(Eventually([&] { return fs::exists(ready); })) << "the stand-in did not start";
  kill(run.pid(), SIGTERM);
  RunResult result = run.Finish();
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.exit_status, 143);
  EXPECT_NE(result.errors.find("ended by SIGTERM; DOSBox was ended"), std::string::npos) << result.errors;
  EXPECT_TRUE(ReadHostFile(record).ends_with("term\nended\n")) << ReadHostFile(record);
}

}  // namespace
}  // namespace kaplor::e2e
