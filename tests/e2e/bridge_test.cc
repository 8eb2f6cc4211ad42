// kaplor-bridge from the outside: a fake DOSBox listens on the loopback,
// plays the DOS side of a call, and what it sees is compared with the same
// run of kaplor on the host.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_dosbox.h"
#include "harness.h"

namespace kaplor::e2e {
namespace {

using namespace std::string_literals;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAPLOR_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KAPLOR_ADDRESS_SANITIZER)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// The board's main directory and its pictures, spelt in lower case on the
// host: DOS's upper-case names find them.
void PutBoard(const TempBoard& board) {
  board.PutFixture("wc/gifs/land/HARBOR.GIF", "HARBOR.GIF");
  board.PutFixture("wc/gifs/land/SUNSET.GIF", "SUNSET.GIF");
  board.PutFixture("wc/gifs/land/SMALL.GIF", "SMALL.GIF");
  board.Put("wc/FILEAREA.DAT", FileAreaCatalogue({{.name = "Landscapes", .paths = {"C:\\WC\\GIFS\\LAND\\"}}}));
}

// The call a node's SCANFILE.BAT or sysop makes from C:\WC. DOS's own drive
// map entry would make the run fail if it ever reached kaplor.
// Node 2's call of area 1 run on the host, which the same call over the
// bridge is compared with.
RunResult SingleFileCallOnTheHost(const TempBoard& board) {
  return RunKaplor(board, {"A=1"},
                   {.directory = "wc", .node_id = "2", .comspec = board.PutStandInComspec("BIN/WCPROC").string()});
}

DosCall CallFromMainDirectory(std::string node, std::string tail, int flags = 0) {
  return {
      .flags = flags,
      .directory = "WC",
      .tail = std::move(tail),
      .environment = {"PATH=C:\\DOS", "WCNODEID=" + node, "COMSPEC=C:\\COMMAND.COM", "KAPLOR_DRIVE_C=/nonexistent"}};
}

std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

std::string RunPayload(const std::string& command) { return "C:\\COMMAND.COM\0"s + command + '\0'; }

TEST(Bridge, RunsTheCallersCommandOnTheHostAndTheImportInDos) {
  TempBoard board;
  PutBoard(board);
  const RunResult host = SingleFileCallOnTheHost(board);
  const std::vector<CommandProcessorRun> imports = board.CommandProcessorRuns();
  ASSERT_EQ(imports.size(), 1u);
  ASSERT_EQ(imports[0].args.size(), 2u);
  const std::string command = imports[0].args[1];
  EXPECT_TRUE(command.starts_with("WCFILE /D:KAPLOR.2 /A:1 /P:1,12,15,")) << command;

  const struct {
    const char* name;
    int flags;
    bool screen_frames;  // C, L and M: only on the DOS console
  } cases[] = {{"output redirected in DOS", 1, false}, {"DOS console", 3, true}};
  FakeDosbox dosbox(board.Root());
  BridgeProcess bridge({dosbox.Port()}, board.Root(), board.Private() / "bridge.log");
  ASSERT_TRUE(dosbox.Accept());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dosbox.Hello(CallFromMainDirectory("2", " a=1", c.flags));
    DosScreen screen = dosbox.PlayUntil('R');
    ASSERT_EQ(screen.problem, "");
    EXPECT_EQ(screen.types.front(), 'W');
    EXPECT_EQ(screen.last->payload, RunPayload(command));
    EXPECT_EQ(board.Read("wc/KAPLOR.2"), imports[0].listing);
    dosbox.Send('r', "\0\0"s);
    screen = dosbox.PlayUntil('Q', screen);
    ASSERT_EQ(screen.problem, "");
    EXPECT_EQ(screen.last->payload, "\0"s);
    EXPECT_FALSE(board.Exists("wc/KAPLOR.2"));
    EXPECT_EQ(WithoutCarriageReturns(screen.text), host.output);
    const bool screen_frames = std::any_of(screen.types.begin(), screen.types.end(),
                                           [](char type) { return type == 'C' || type == 'L' || type == 'M'; });
    EXPECT_EQ(screen_frames, c.screen_frames);
  }
}

TEST(Bridge, FaultsOfTheCallEndWithTheErrorReportAndStatus255) {
  TempBoard board;
  PutBoard(board);
  const struct {
    const char* name;
    char drive;
    std::string directory;
    ErrorReport error;
  } cases[] = {
      {"a drive the bridge does not map", 'Q', "WC", {"Device unavailable", 1, 68}},
      {"a directory missing on the host", 'C', "NOSUCH", {"Path not found", 9, 76}},
      {"a link that leads out of the drive", 'C', "OUT", {"Path not found", 9, 76}},
  };
  std::filesystem::create_directory_symlink(board.Private(), board.PathOf("OUT"));
  FakeDosbox dosbox(board.Root());
  BridgeProcess bridge({dosbox.Port()}, board.Root(), board.Private() / "bridge.log");
  ASSERT_TRUE(dosbox.Accept());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DosCall call = CallFromMainDirectory("2", " ALL");
    call.drive = c.drive;
    call.directory = c.directory;
    dosbox.Hello(call);
    const DosScreen screen = dosbox.PlayUntil('Q');
    ASSERT_EQ(screen.problem, "");
    EXPECT_EQ(screen.last->payload, "\xff"s);
    EXPECT_TRUE(screen.text.starts_with("\r\n" + ReportLine(c.error) + "\r\n")) << screen.text;
  }
  // A hello of another version, or none at all, starts nothing: the empty
  // welcome of an older bridge, a line that says which side is old, 255.
  const struct {
    const char* name;
    std::string hello;
    std::string line;
    std::string logged;
  } refused[] = {
      {"an older KAPLOR.COM's hello, its call in it",
       "\x01\x03"
       "CWC\0 ALL\0WCNODEID=2\0\0"s,
       "kaplor-bridge: this KAPLOR.COM is older than the bridge; copy the KAPLOR.COM of the installed kaplor to the "
       "board.",
       "a KAPLOR.COM older than the bridge called"},
      {"a newer KAPLOR.COM's hello", "\x03\0CKP000001"s,
       "kaplor-bridge: this kaplor-bridge is older than KAPLOR.COM; install the same version of both.",
       "a KAPLOR.COM newer than the bridge called"},
      {"a proof name that is a path", "\x02\0C..\\WC\\X"s,
       "kaplor-bridge: the call could not be read; KAPLOR.COM and the bridge do not match.",
       "a hello the bridge cannot read"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    dosbox.Send('H', c.hello);
    const DosScreen screen = dosbox.PlayUntil('Q');
    EXPECT_EQ(screen.types, (std::vector<char>{'W', 'P', 'Q'}));
    EXPECT_EQ(screen.last->payload, "\xff"s);
    EXPECT_EQ(screen.text, "\r\n" + c.line + "\r\n");
    EXPECT_TRUE(bridge.Logged(c.logged));
  }
  EXPECT_TRUE(bridge.Runs().empty());
  EXPECT_EQ(board.List("wc"), (std::vector<std::string>{"FILEAREA.DAT", "gifs"}));
  EXPECT_FALSE(std::filesystem::exists(board.Private() / "KAPLOR.2"));
}

TEST(Bridge, KeepsDosWaitingForAKeyAwareOfItAndEndsAtTheEndOfInput) {
  TempBoard board;
  PutBoard(board);
  FakeDosbox dosbox(board.Root());
  BridgeProcess bridge({dosbox.Port()}, board.Root(), board.Private() / "bridge.log");
  ASSERT_TRUE(dosbox.Accept());
  dosbox.Hello(CallFromMainDirectory("2", " ALL"));
  DosScreen screen = dosbox.PlayUntil('K');
  ASSERT_EQ(screen.problem, "");
  EXPECT_TRUE(dosbox.AwaitNothing());
  dosbox.Send('e', "");
  screen = dosbox.PlayUntil('Q', screen);
  ASSERT_EQ(screen.problem, "");
  EXPECT_EQ(screen.last->payload, "\0"s);
  const std::optional<std::string> rest = AfterBanner(WithoutCarriageReturns(screen.text));
  EXPECT_EQ(rest, "");
}

TEST(Bridge, KeysTypedInDosAnswerTheOutputPrompt) {
  TempBoard board;
  PutBoard(board);
  const std::string typed = "LISX\bT.TXT\r";
  const RunResult host = RunKaplor(board, {"CDROM"}, {.directory = "wc/gifs/land", .input = typed});
  ASSERT_EQ(host.exit_status, 0);
  const std::string listing = board.Read("wc/gifs/land/LIST.TXT");
  ASSERT_FALSE(listing.empty());
  board.Put("wc/gifs/land/LIST.TXT", "");

  FakeDosbox dosbox(board.Root());
  BridgeProcess bridge({dosbox.Port()}, board.Root(), board.Private() / "bridge.log");
  ASSERT_TRUE(dosbox.Accept());
  std::vector<std::string> keys;
  // Polls that find no key between the typed ones, as a person types.
  for (const char key : typed) keys.insert(keys.end(), {"", std::string(1, key)});
  dosbox.Type(keys);
  DosCall call = CallFromMainDirectory("2", " cdrom", 3);
  call.directory = "WC\\GIFS\\LAND";
  dosbox.Hello(call);
  const DosScreen screen = dosbox.PlayUntil('Q');
  ASSERT_EQ(screen.problem, "");
  EXPECT_EQ(screen.last->payload, "\0"s);
  EXPECT_EQ(board.Read("wc/gifs/land/LIST.TXT"), listing);
  EXPECT_EQ(WithoutCarriageReturns(screen.text), host.output);
  EXPECT_EQ(std::count(screen.types.begin(), screen.types.end(), 'M'), 3);
}

TEST(Bridge, ServesTwoNodesAtOnceEachWithItsWorkFile) {
  TempBoard board;
  PutBoard(board);
  FakeDosbox one(board.Root());
  FakeDosbox two(board.Root());
  BridgeProcess bridge({one.Port(), two.Port()}, board.Root(), board.Private() / "bridge.log");
  ASSERT_TRUE(one.Accept());
  ASSERT_TRUE(two.Accept());
  // Node 1 is held inside its import while node 2 makes its whole call.
  one.Hello(CallFromMainDirectory("1", " A=1"));
  DosScreen first = one.PlayUntil('R');
  ASSERT_EQ(first.problem, "");
  EXPECT_TRUE(first.last->payload.starts_with("C:\\COMMAND.COM\0WCFILE /D:KAPLOR.1 /A:1 "s));
  two.Hello(CallFromMainDirectory("2", " A=1"));
  DosScreen second = two.PlayUntil('R');
  ASSERT_EQ(second.problem, "");
  EXPECT_TRUE(second.last->payload.starts_with("C:\\COMMAND.COM\0WCFILE /D:KAPLOR.2 /A:1 "s));
  EXPECT_TRUE(board.Exists("wc/KAPLOR.1"));
  EXPECT_TRUE(board.Exists("wc/KAPLOR.2"));
  two.Send('r', "\0\0"s);
  second = two.PlayUntil('Q', second);
  EXPECT_EQ(second.last->payload, "\0"s);
  EXPECT_FALSE(board.Exists("wc/KAPLOR.2"));
  EXPECT_TRUE(board.Exists("wc/KAPLOR.1"));
  one.Send('r', "\0\0"s);
  first = one.PlayUntil('Q', first);
  EXPECT_EQ(first.last->payload, "\0"s);
  EXPECT_FALSE(board.Exists("wc/KAPLOR.1"));
}

// The NUL-separated texts of a /proc file such as cmdline or environ.
std::vector<std::string> ProcTexts(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  std::vector<std::string> texts;
  for (std::string text; std::getline(in, text, '\0');) texts.push_back(text);
  return texts;
}

// What each descriptor leads to; those above the channel's, whose numbers
// are the host's choice, under "above 3".
std::map<std::string, std::string> OpenDescriptors(pid_t pid) {
  std::map<std::string, std::string> open;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
    const std::string name = fd.path().filename().string();
    const std::string key = std::stoi(name) > 3 ? "above 3" : name;
    open[key] += target.starts_with("socket:") ? "channel" : target.starts_with("pipe:") ? "pipe" : target;
  }
  return open;
}

TEST(Bridge, TheRunGetsTheTailTheChannelAndTheContractsEnvironmentOnly) {
  TempBoard board;
  PutBoard(board);
  FakeDosbox dosbox(board.Root());
  BridgeProcess bridge({dosbox.Port()}, board.Root(), board.Private() / "bridge.log");
  ASSERT_TRUE(dosbox.Accept());
  DosCall call = CallFromMainDirectory("2", " A=1 ; rm -rf / $(reboot)", 3);
  call.environment.insert(call.environment.begin(), "COMSPEC=C:\\4DOS.COM");
  dosbox.Hello(call);
  const DosScreen screen = dosbox.PlayUntil('R');
  ASSERT_EQ(screen.problem, "");
  const std::vector<pid_t> runs = bridge.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(ProcTexts(runs[0], "cmdline"), (std::vector<std::string>{KAPLOR_BINARY, " A=1 ; rm -rf / $(reboot)"}));
  EXPECT_EQ(ProcTexts(runs[0], "environ"),
            (std::vector<std::string>{"KAPLOR_DRIVE_C=" + board.Root().string(), "KAPLOR_BRIDGE_FD=3",
                                      "KAPLOR_BRIDGE_CONSOLE=3", "KAPLOR_DOS_DIRECTORY=C:\\WC", "COMSPEC=C:\\4DOS.COM",
                                      "WCNODEID=2", "COMSPEC=C:\\COMMAND.COM"}));
  // No descriptor of the bridge's: the null device, standard error's pipe
  // to the bridge's log, the channel, and the catalogue the run holds open.
  const std::string catalogue = std::filesystem::canonical(board.PathOf("wc/FILEAREA.DAT")).string();
  EXPECT_EQ(OpenDescriptors(runs[0]),
            (std::map<std::string, std::string>{
                {"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "pipe"}, {"3", "channel"}, {"above 3", catalogue}}));
  // The first COMSPEC of DOS's environment is the one DOS runs.
  EXPECT_TRUE(screen.last->payload.starts_with("C:\\4DOS.COM\0WCFILE /D:KAPLOR.2 /A:1 "s));
  dosbox.Send('r', "\0\0"s);
  EXPECT_EQ(dosbox.PlayUntil('Q').last->payload, "\0"s);
}

TEST(Bridge, RunKilledMidwayGivesALineAndStatus255) {
  TempBoard board;
  PutBoard(board);
  FakeDosbox dosbox(board.Root());
  BridgeProcess bridge({dosbox.Port()}, board.Root(), board.Private() / "bridge.log");
  ASSERT_TRUE(dosbox.Accept());
  dosbox.Hello(CallFromMainDirectory("2", " A=1"));
  DosScreen screen = dosbox.PlayUntil('R');
  ASSERT_EQ(screen.problem, "");
  const std::vector<pid_t> runs = bridge.Runs();
  ASSERT_EQ(runs.size(), 1u);
  kill(runs[0], SIGTERM);
  screen = dosbox.PlayUntil('Q', screen);
  ASSERT_EQ(screen.problem, "");
  EXPECT_EQ(screen.last->payload, "\xff"s);
  EXPECT_TRUE(screen.text.ends_with("\r\nkaplor-bridge: the run on the host was ended by signal 15.\r\n"))
      << screen.text;
  // Left for the next run to delete, as after any interrupted run.
  EXPECT_TRUE(board.Exists("wc/KAPLOR.2"));
}

TEST(Bridge, ConnectsWheneverDosboxListensAndAgainAfterADrop) {
  TempBoard board;
  PutBoard(board);
  FakeDosbox dosbox(board.Root(), FakeDosbox::Listening::kLater);
  BridgeProcess bridge({dosbox.Port()}, board.Root(), board.Private() / "bridge.log");
  ASSERT_TRUE(bridge.Logged("no DOSBox listens"));
  dosbox.StartListening();
  ASSERT_TRUE(dosbox.Accept());
  // DOSBox restarts while DOS runs an import: the run is ended before the
  // bridge connects again, and its work file stays for the next run.
  dosbox.Hello(CallFromMainDirectory("2", " A=1"));
  ASSERT_EQ(dosbox.PlayUntil('R').problem, "");
  dosbox.Drop();
  ASSERT_TRUE(dosbox.Accept());
  EXPECT_TRUE(bridge.Runs().empty());
  EXPECT_TRUE(board.Exists("wc/KAPLOR.2"));
  dosbox.Hello(CallFromMainDirectory("2", " CD-ROM"));
  const DosScreen screen = dosbox.PlayUntil('Q');
  ASSERT_EQ(screen.problem, "");
  EXPECT_EQ(screen.last->payload, "\0"s);
  EXPECT_NE(screen.text.find("Bogus command-line.  Terminating."), std::string::npos);
}

// A new pseudo-terminal whose other end is linked at the path (a board
// names its line so); its master, in the terminal's default settings (echo,
// line editing, flow control, signal keys) until the bridge sets them.
int PseudoTerminalAt(const std::filesystem::path& path) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  std::filesystem::remove(path);
  std::filesystem::create_symlink(ttyname(slave), path);
  close(slave);
  return master;
}

// Floods the bridge with hellos whose runs end at once, then makes a call
// that waits in its import (when it gets there, the bridge has read the
// whole flood), then the call DOS makes next, as the host run gives it.
void FloodThenCall(FakeDosbox& dosbox, const BridgeProcess& bridge, const std::string& host_output) {
  const long before_kb = bridge.MemoryKb("VmRSS");
  // About 8 MB.
  constexpr std::size_t kFlood = 300000;
  const int welcomes = dosbox.Flood(CallFromMainDirectory("1", " FLOOD"), kFlood);
  dosbox.Hello(CallFromMainDirectory("1", " A=1"));
  DosScreen last = dosbox.PlayUntil('R');
  const long peak_kb = bridge.MemoryKb("VmHWM");
  std::printf("flood of %zu hellos: %d served, bridge's memory %ld kB before, at most %ld kB\n", kFlood, welcomes,
              before_kb, peak_kb);
  // Held: what one read brings, never the flood. (How many of its calls
  // were served depends on how the reads fall, so it is only shown.) The
  // address sanitizer's quarantine holds tens of MB by itself: the figure
  // is checked in the ordinary build only.
  if (!kSanitizedBuild) {
    EXPECT_LT(peak_kb - before_kb, 2048);
  }
  ASSERT_EQ(last.problem, "");
  EXPECT_TRUE(last.last->payload.starts_with("C:\\COMMAND.COM\0WCFILE /D:KAPLOR.1 /A:1 "s));
  dosbox.Send('r', "\0\0"s);
  EXPECT_EQ(dosbox.PlayUntil('Q', last).last->payload, "\0"s);

  // Nothing of the flood before its welcome.
  dosbox.Hello(CallFromMainDirectory("2", " A=1"));
  DosScreen screen = dosbox.PlayUntil('R');
  ASSERT_EQ(screen.problem, "");
  EXPECT_EQ(screen.types.front(), 'W');
  EXPECT_TRUE(screen.last->payload.starts_with("C:\\COMMAND.COM\0WCFILE /D:KAPLOR.2 /A:1 "s));
  dosbox.Send('r', "\0\0"s);
  screen = dosbox.PlayUntil('Q', screen);
  ASSERT_EQ(screen.problem, "");
  EXPECT_EQ(std::count(screen.types.begin(), screen.types.end(), 'W'), 1);
  EXPECT_EQ(screen.last->payload, "\0"s);
  EXPECT_EQ(WithoutCarriageReturns(screen.text), host_output);
  EXPECT_TRUE(bridge.Runs().empty());
}

TEST(Bridge, ANodeThatFloodsHellosIsReadAsItSendsAndItsNextCallIsServedAsSent) {
  TempBoard board;
  PutBoard(board);
  const RunResult host = SingleFileCallOnTheHost(board);
  ASSERT_EQ(host.exit_status, 0);
  {
    SCOPED_TRACE("a TCP port");
    FakeDosbox dosbox(board.Root());
    BridgeProcess bridge({dosbox.Port()}, board.Root(), board.Private() / "bridge.log");
    ASSERT_TRUE(dosbox.Accept());
    FloodThenCall(dosbox, bridge, host.output);
  }
  {
    SCOPED_TRACE("a terminal device");
    const std::filesystem::path device = board.Private() / "line";
    FakeDosbox dosbox(PseudoTerminalAt(device), board.Root());
    BridgeProcess bridge({"--device", device.string()}, board.Root(), board.Private() / "bridge.log", -1);
    ASSERT_TRUE(bridge.Logged("device " + device.string() + ": opened"));
    FloodThenCall(dosbox, bridge, host.output);
  }
}

TEST(Bridge, StoppedInMidCallTellsDosAndEndsTheRun) {
  TempBoard board;
  PutBoard(board);
  for (const int stop : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(stop);
    FakeDosbox dosbox(board.Root());
    BridgeProcess bridge({dosbox.Port()}, board.Root(), board.Private() / "bridge.log");
    ASSERT_TRUE(dosbox.Accept());
    // Waiting for a key of DOS's.
    dosbox.Hello(CallFromMainDirectory("2", " ALL"));
    DosScreen screen = dosbox.PlayUntil('K');
    ASSERT_EQ(screen.problem, "");
    const std::vector<pid_t> runs = bridge.Runs();
    ASSERT_EQ(runs.size(), 1u);
    const int status = bridge.StopWith(stop);
    screen = dosbox.PlayUntil('G', screen);
    ASSERT_EQ(screen.problem, "");
    EXPECT_EQ(screen.last->payload, "");
    EXPECT_EQ(screen.types.back(), 'G');
    // Ended as the signal ends it, after its run.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << status;
    EXPECT_NE(kill(runs[0], 0), 0);
  }
  {
    SCOPED_TRACE("waiting for the call after its welcome");
    FakeDosbox dosbox(board.Root());
    BridgeProcess bridge({dosbox.Port()}, board.Root(), board.Private() / "bridge.log");
    ASSERT_TRUE(dosbox.Accept());
    dosbox.Send('H', "\x02\0CKP00F00D\0"s);
    ASSERT_EQ(dosbox.PlayUntil('W').problem, "");
    const int status = bridge.StopWith(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(dosbox.PlayUntil('G').types, std::vector<char>{'G'});
    EXPECT_FALSE(board.Exists("KP00F00D.$$$"));
  }
  // A bridge between calls just ends.
  FakeDosbox dosbox(board.Root());
  BridgeProcess bridge({dosbox.Port()}, board.Root(), board.Private() / "bridge.log");
  ASSERT_TRUE(dosbox.Accept());
  const int status = bridge.StopWith(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(dosbox.PlayUntil('G').types, std::vector<char>{});
}

TEST(Bridge, RefusesToStartWithoutADriveOfItsOwn) {
  TempBoard board;
  board.Put("file", "x");
  const std::filesystem::path log = board.Private() / "bridge.log";
  const struct {
    const char* name;
    std::vector<std::string> environment;
  } cases[] = {
      {"no drive at all", {"PATH=/usr/bin"}},
      {"an empty drive", {"KAPLOR_DRIVE_C="}},
      {"no drive letter", {"KAPLOR_DRIVE_c=/srv", "KAPLOR_DRIVE_=/srv", "KAPLOR_DRIVE_CC=/srv"}},
      {"a missing directory", {"KAPLOR_DRIVE_C=" + board.PathOf("missing").string()}},
      {"a file", {"KAPLOR_DRIVE_D=" + board.PathOf("file").string(), "KAPLOR_DRIVE_E="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = RunBridgeToItsEnd(c.environment, log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 78) << status;
    EXPECT_EQ(ReadHostFile(log),
              "kaplor-bridge: no KAPLOR_DRIVE_A to KAPLOR_DRIVE_Z names a directory: DOS callers would have no drive; "
              "not started\n");
  }
}

// The lines of a log, without their ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names below a directory, and what each file holds.
std::map<std::string, std::string> Contents(const std::filesystem::path& top) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    const std::string name = std::filesystem::relative(entry.path(), top).string();
    contents[name] = entry.is_regular_file() ? ReadHostFile(entry.path()) : "(directory)";
  }
  return contents;
}

// A bridge that maps only D: (KAPLOR.COM's drive) however its C: is set:
// a DOS caller naming C: finds no drive there, never the host's root, and
// reaches nothing outside D:. C:\TMP is there on every host, so a run
// given the host's root as C: would get past its directory.
TEST(Bridge, ACallerReachesOnlyTheDrivesThatNameDirectories) {
  TempBoard board;
  PutBoard(board);
  board.Put("d/WC/FILEAREA.DAT", board.Read("wc/FILEAREA.DAT"));
  board.Put("cfile", "not a drive\n");
  const std::map<std::string, std::string> before = Contents(board.Root());
  const std::string missing = board.PathOf("nowhere").string();
  const struct {
    const char* name;
    std::vector<std::string> drive_c;  // entries besides KAPLOR_DRIVE_D
    std::string logged;
  } settings[] = {
      {"C: not set", {}, ""},
      {"C: empty", {"KAPLOR_DRIVE_C="}, "kaplor-bridge: KAPLOR_DRIVE_C is empty: no drive C: for calls\n"},
      {"C: a missing directory",
       {"KAPLOR_DRIVE_C=" + missing},
       "kaplor-bridge: KAPLOR_DRIVE_C (" + missing + ") names no directory: no drive C: for calls until it does\n"},
      {"C: a file",
       {"KAPLOR_DRIVE_C=" + board.PathOf("cfile").string()},
       "kaplor-bridge: KAPLOR_DRIVE_C (" + board.PathOf("cfile").string() +
           ") names no directory: no drive C: for calls until it does\n"},
  };
  const struct {
    const char* name;
    std::string directory;
    std::string tail;
    std::string typed;
  } calls[] = {
      {"a listing named at the prompt", "HOME\\OTHER", " CDROM", "OWNED.TXT\r"},
      {"a catalogue read", "HOME\\OTHER", " A=1", ""},
      {"a catalogue of a directory every host has", "TMP", " A=1", ""},
      {"a name that climbs", "HOME\\OTHER", " CDROM", "..\\H\\.BASHRC\r"},
  };
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting.name);
    std::vector<std::string> environment = {"KAPLOR_DRIVE_D=" + board.PathOf("d").string()};
    environment.insert(environment.end(), setting.drive_c.begin(), setting.drive_c.end());
    const std::filesystem::path log = board.Private() / "bridge.log";
    FakeDosbox dosbox(board.PathOf("d"));
    BridgeProcess bridge({dosbox.Port()}, environment, log);
    ASSERT_TRUE(dosbox.Accept());
    for (const auto& c : calls) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> keys;
      for (const char key : c.typed) keys.emplace_back(1, key);
      dosbox.Type(keys);
      // Redirected: the error report waits for no key.
      DosCall call = CallFromMainDirectory("2", c.tail);
      call.proof_drive = 'D';
      call.directory = c.directory;
      dosbox.Hello(call);
      const DosScreen screen = dosbox.PlayUntil('Q');
      ASSERT_EQ(screen.problem, "");
      EXPECT_EQ(screen.last->payload, "\xff"s);
      EXPECT_NE(screen.text.find(ReportLine({"Device unavailable", 1, 68})), std::string::npos) << screen.text;
    }
    // Said once for all the calls.
    ASSERT_TRUE(bridge.Logged("call ended with status 255"));
    std::string said;
    for (const std::string& line : Lines(ReadHostFile(log))) {
      if (line.starts_with("kaplor-bridge: KAPLOR_DRIVE_")) said += line + "\n";
    }
    EXPECT_EQ(said, setting.logged);
    EXPECT_EQ(Contents(board.Root()), before);
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

// The proof file of each hello: made empty, mode 0600, at the root of the
// hello's drive before its welcome, and gone once the call came or the
// wait for it ended; never made through a link, nor for a drive the
// bridge does not map.
TEST(Bridge, TheProofOfAHelloIsAFileOfItsNameAtItsDrivesRootForItsCallOnly) {
  TempBoard board;
  PutBoard(board);
  const std::filesystem::path log = board.Private() / "bridge.log";
  FakeDosbox dosbox(board.Root());
  BridgeProcess bridge({dosbox.Port()}, board.Root(), log);
  ASSERT_TRUE(dosbox.Accept());
  const std::filesystem::path proof = board.PathOf("KP00ABCD.$$$");
  dosbox.Send('H', "\x02\0CKP00ABCD\0"s);
  DosScreen screen = dosbox.PlayUntil('W');
  ASSERT_EQ(screen.problem, "");
  EXPECT_EQ(screen.last->payload, "\x02KP00ABCD");
  struct stat status {};
  ASSERT_EQ(lstat(proof.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_size, 0);
  // A new hello instead of the call: a new call, and the old proof gone.
  DosCall call = CallFromMainDirectory("2", " CD-ROM");
  dosbox.Hello(call);
  screen = dosbox.PlayUntil('Q');
  ASSERT_EQ(screen.problem, "");
  EXPECT_EQ(screen.last->payload, "\0"s);
  EXPECT_FALSE(std::filesystem::exists(proof));

  // What no proof is made for: DOS finds none and ends, and no call runs.
  std::filesystem::create_symlink(board.Private() / "elsewhere", board.PathOf("KP00BEEF.$$$"));
  const struct {
    const char* name;
    std::string hello;
    std::string logged;
  } refused[] = {
      {"a drive the bridge does not map", "\x02\0QKP00ABCE\0"s,
       "the hello's drive Q: is no drive of the bridge's; no proof made for it"},
      {"a link at the proof's name", "\x02\0CKP00BEEF\0"s, ""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    dosbox.Send('H', c.hello);
    screen = dosbox.PlayUntil('W');
    ASSERT_EQ(screen.problem, "");
    if (!c.logged.empty()) {
      EXPECT_TRUE(bridge.Logged(c.logged));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(board.Private() / "elsewhere"));
  EXPECT_TRUE(bridge.Runs().empty());
  // The next call ends the wait for the last, whose name goes with it.
  dosbox.Hello(call);
  EXPECT_EQ(dosbox.PlayUntil('Q').last->payload, "\0"s);
  EXPECT_EQ(board.List(""), (std::vector<std::string>{"wc"}));
}

// A mount point that comes and goes: no drive while it names no directory,
// said once each time it goes, and the drive again once it is back.
TEST(Bridge, ADriveThatComesAndGoesIsADriveOnlyWhileItIsThere) {
  TempBoard board;
  PutBoard(board);
  const std::filesystem::path cd = board.Private() / "cd";
  const std::filesystem::path log = board.Private() / "bridge.log";
  FakeDosbox dosbox(board.Root());
  BridgeProcess bridge({dosbox.Port()}, {"KAPLOR_DRIVE_C=" + board.Root().string(), "KAPLOR_DRIVE_D=" + cd.string()},
                       log);
  ASSERT_TRUE(dosbox.Accept());
  const std::string gone = "KAPLOR_DRIVE_D (" + cd.string() + ") names no directory";
  const std::string back = "KAPLOR_DRIVE_D names a directory again";
  const struct {
    const char* name;
    bool mounted;
    std::string error;  // "" for none
    std::size_t gone;
    std::size_t back;
  } steps[] = {
      {"not there", false, "Device unavailable", 1, 0},
      {"still not there", false, "Device unavailable", 1, 0},
      {"there", true, "", 1, 1},
      {"gone again", false, "Device unavailable", 2, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.mounted) {
      std::filesystem::create_directory(cd);
      board.PutFixture("../harness/cd/PICS/SUNSET.GIF", "SUNSET.GIF");
    } else {
      std::filesystem::remove_all(cd);
    }
    DosCall call = CallFromMainDirectory("2", " CD-ROM");
    call.drive = 'D';
    call.directory = "PICS";
    dosbox.Hello(call);
    const DosScreen screen = dosbox.PlayUntil('Q');
    ASSERT_EQ(screen.problem, "");
    if (step.mounted) {
      EXPECT_EQ(screen.last->payload, "\0"s);
      EXPECT_NE(screen.text.find("Bogus command-line.  Terminating."), std::string::npos) << screen.text;
    } else {
      EXPECT_EQ(screen.last->payload, "\xff"s);
      EXPECT_NE(screen.text.find(ReportLine({step.error, 1, 68})), std::string::npos) << screen.text;
    }
    ASSERT_TRUE(bridge.Logged("call ended with status"));
    EXPECT_EQ(Count(ReadHostFile(log), gone), step.gone);
    EXPECT_EQ(Count(ReadHostFile(log), back), step.back);
  }
}

// The host's reasons of a run called from DOS reach the bridge's log, with
// the node and the call they belong to, before the call's end.
TEST(Bridge, TheRunsStandardErrorGoesToTheLogLineByLine) {
  TempBoard board;
  PutBoard(board);
  // The work file of node 2, left read-only: the run cannot delete it.
  board.Put("wc/gifs/land/KAPLOR.2", "STALE\r\n");
  board.MakeReadOnly("wc/gifs/land/KAPLOR.2");
  const std::filesystem::path log = board.Private() / "bridge.log";
  FakeDosbox dosbox(board.Root());
  BridgeProcess bridge({dosbox.Port()}, board.Root(), log);
  ASSERT_TRUE(dosbox.Accept());
  std::vector<std::string> keys;
  for (const char key : "LIST.TXT\r"s) keys.emplace_back(1, key);
  dosbox.Type(keys);
  DosCall call = CallFromMainDirectory("2", " cdrom");
  call.directory = "WC\\GIFS\\LAND";
  dosbox.Hello(call);
  const DosScreen screen = dosbox.PlayUntil('Q');
  ASSERT_EQ(screen.problem, "");
  EXPECT_EQ(screen.last->payload, "\xff"s);
  ASSERT_TRUE(bridge.Logged("call ended with status 255"));
  const std::string node = "kaplor-bridge: port " + std::to_string(dosbox.Port()) + ": ";
  const std::string prefix = node + "C:\\WC\\GIFS\\LAND>KAPLOR cdrom: kaplor: ";
  std::vector<std::string> of_the_run;
  for (const std::string& line : Lines(ReadHostFile(log))) {
    if (line.starts_with(prefix) || line.starts_with(node + "call ")) of_the_run.push_back(line);
  }
  EXPECT_EQ(of_the_run, (std::vector<std::string>{
                            node + "call in C:\\WC\\GIFS\\LAND: KAPLOR cdrom",
                            prefix + "cannot delete " + board.PathOf("wc/gifs/land/KAPLOR.2").string() + ": read-only",
                            node + "call ended with status 255",
                        }));
}

// The single-file call of a node, to its import and on to its end, as the
// host run gives it.
void ExpectCallAsOnTheHost(FakeDosbox& dosbox, const std::string& node, const std::string& host_output) {
  dosbox.Hello(CallFromMainDirectory(node, " A=1"));
  DosScreen screen = dosbox.PlayUntil('R');
  ASSERT_EQ(screen.problem, "");
  EXPECT_EQ(screen.types.front(), 'W');
  EXPECT_TRUE(screen.last->payload.starts_with("C:\\COMMAND.COM\0WCFILE /D:KAPLOR."s + node + " /A:1 "))
      << screen.last->payload;
  dosbox.Send('r', "\0\0"s);
  screen = dosbox.PlayUntil('Q', screen);
  ASSERT_EQ(screen.problem, "");
  EXPECT_EQ(screen.last->payload, "\0"s);
  EXPECT_EQ(WithoutCarriageReturns(screen.text), host_output);
}

TEST(Bridge, ADeviceCarriesEveryByteAsItIsBothWays) {
  TempBoard board;
  PutBoard(board);
  const std::filesystem::path device = board.Private() / "line";
  FakeDosbox dosbox(PseudoTerminalAt(device), board.Root());
  BridgeProcess bridge({"--device", device.string()}, board.Root(), board.Private() / "bridge.log", -1);
  ASSERT_TRUE(bridge.Logged("device " + device.string() + ": opened"));
  // Every byte a command tail can hold: the ones a terminal would take as
  // line ends, flow control, signal keys, erase and end of file among them.
  std::string tail = " A=1 ";
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != '\r') tail += static_cast<char>(byte);
  }
  DosCall call = CallFromMainDirectory("2", tail, 3);
  // The DOS COMSPEC names the program DOS runs: any bytes go back in R.
  std::string comspec = "C:\\";
  for (int byte = 0x80; byte < 256; ++byte) comspec += static_cast<char>(byte);
  call.environment.insert(call.environment.begin(), "COMSPEC=" + comspec + "\x03\x11\x13\x1a\x7f");
  dosbox.Hello(call);
  const DosScreen screen = dosbox.PlayUntil('R');
  ASSERT_EQ(screen.problem, "");
  const std::vector<pid_t> runs = bridge.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(ProcTexts(runs[0], "cmdline"), (std::vector<std::string>{KAPLOR_BINARY, tail}));
  EXPECT_TRUE(screen.last->payload.starts_with(comspec + "\x03\x11\x13\x1a\x7f" + '\0' + "WCFILE /D:KAPLOR.2 /A:1 "))
      << screen.last->payload;
  dosbox.Send('r', "\0\0"s);
  EXPECT_EQ(dosbox.PlayUntil('Q').last->payload, "\0"s);
}

TEST(Bridge, ServesATerminalDeviceAndOpensItAgainAfterAHangUp) {
  TempBoard board;
  PutBoard(board);
  const RunResult host = SingleFileCallOnTheHost(board);
  ASSERT_EQ(host.exit_status, 0);
  const std::filesystem::path device = board.Private() / "line";
  const auto make_line = [&] { return PseudoTerminalAt(device); };
  auto dosbox = std::make_unique<FakeDosbox>(make_line(), board.Root());
  BridgeProcess bridge({"--device", device.string()}, board.Root(), board.Private() / "bridge.log", -1);
  ASSERT_TRUE(bridge.Logged("device " + device.string() + ": opened"));
  ExpectCallAsOnTheHost(*dosbox, "2", host.output);
  // The line hangs up (the master closed), and a new one comes under the name.
  dosbox = std::make_unique<FakeDosbox>(make_line(), board.Root());
  ASSERT_TRUE(bridge.Logged("the line went away; opening it again"));
  ASSERT_TRUE(Eventually([&] { return Count(ReadHostFile(board.Private() / "bridge.log"), ": opened") == 2; }));
  ExpectCallAsOnTheHost(*dosbox, "2", host.output);
}

TEST(Bridge, ServesItsStandardInputAndOutputAndEndsWithThem) {
  TempBoard board;
  PutBoard(board);
  const RunResult host = SingleFileCallOnTheHost(board);
  ASSERT_EQ(host.exit_status, 0);
  const std::filesystem::path log = board.Private() / "bridge.log";
  for (const bool errors_on_line : {false, true}) {
    SCOPED_TRACE(errors_on_line ? "standard error on the line too" : "standard error apart");
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    BridgeProcess bridge({"--stdio"}, board.Root(), log, ends[1], errors_on_line);
    close(ends[1]);
    {
      // Only frames on the line: none of the bridge's messages.
      FakeDosbox dosbox(ends[0], board.Root());
      ExpectCallAsOnTheHost(dosbox, "2", host.output);
    }
    const int status = bridge.AwaitItsEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (!errors_on_line) {
      EXPECT_NE(ReadHostFile(log).find("standard input and output: the line ended"), std::string::npos)
          << ReadHostFile(log);
    }
  }
}

// Another local user for the tests that need one: nobody, with no group of
// the board's, as setpriv --reuid=65534 --regid=65534 --clear-groups
// makes it. Only root can become it.
constexpr uid_t kOtherUser = 65534;

bool BecomeTheOtherUser() {
  return setgroups(0, nullptr) == 0 && setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
         setresuid(kOtherUser, kOtherUser, kOtherUser) == 0;
}

// A listener of another user on 127.0.0.1, as one who bound a node's port
// on the loopback while DOSBox was not listening: it takes every
// connection, sends a hello at once, and tells on a pipe how many bytes
// each connection brought before it ended.
class StrangersListener {
 public:
  StrangersListener() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[0]);
      Listen(ends[1]);
    }
    close(ends[1]);
    report_ = ends[0];
    std::uint16_t port = 0;
    if (read(report_, &port, sizeof port) != sizeof port) port = 0;
    port_ = port;
  }
  ~StrangersListener() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(report_);
  }
  StrangersListener(const StrangersListener&) = delete;
  StrangersListener& operator=(const StrangersListener&) = delete;

  std::uint16_t Port() const { return port_; }

  // The bytes the next connection brought in its whole life; nothing when
  // none ends in time.
  std::optional<long> NextConnection() const {
    pollfd ready{report_, POLLIN, 0};
    long bytes = 0;
    if (poll(&ready, 1, 10000) != 1 || read(report_, &bytes, sizeof bytes) != sizeof bytes) return std::nullopt;
    return bytes;
  }

 private:
  [[noreturn]] static void Listen(int report) {
    // A socket is its maker's: the user first, then the socket.
    if (!BecomeTheOtherUser()) _exit(1);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      _exit(1);
    const std::uint16_t port = ntohs(address.sin_port);
    if (write(report, &port, sizeof port) != sizeof port) _exit(1);
    for (;;) {
      const int connection = accept(listener, nullptr, nullptr);
      if (connection < 0) _exit(1);
      // A CDROM call's hello, as DOS sends it.
      const std::string hello = "H\x0e\x00\x01\x00"s + "CWC\0 CDROM\0\0"s;
      send(connection, hello.data(), hello.size(), MSG_NOSIGNAL);
      long bytes = 0;
      char buffer[512];
      for (ssize_t n; (n = read(connection, buffer, sizeof buffer)) > 0;) bytes += n;
      close(connection);
      if (write(report, &bytes, sizeof bytes) != sizeof bytes) _exit(1);
    }
  }

  pid_t pid_ = -1;
  int report_ = -1;
  std::uint16_t port_ = 0;
};

// The bridge tries the port every second and logs a refusal once.
TEST(Bridge, RefusesADosboxPortThatAnotherUsersSocketTook) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can be another user here";
  TempBoard board;
  PutBoard(board);
  const std::filesystem::path log = board.Private() / "bridge.log";
  {
    StrangersListener stranger;
    ASSERT_NE(stranger.Port(), 0);
    BridgeProcess bridge({stranger.Port()}, board.Root(), log);
    for (int connection = 0; connection < 3; ++connection) {
      SCOPED_TRACE(connection);
      const std::optional<long> bytes = stranger.NextConnection();
      ASSERT_TRUE(bytes);
      EXPECT_EQ(*bytes, 0) << "the bridge sent something to the stranger";
      EXPECT_TRUE(bridge.Runs().empty());
    }
    const std::string text = ReadHostFile(log);
    EXPECT_EQ(Count(text, "belongs to"), 1u) << text;
    EXPECT_NE(text.find("kaplor-bridge: port " + std::to_string(stranger.Port()) +
                        ": the other end belongs to user nobody (65534); not DOSBox of this board; trying again "
                        "every second\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("connected to DOSBox"), std::string::npos) << text;
  }
  {
    SCOPED_TRACE("a user that --dosbox-user names");
    StrangersListener dosbox_user;
    BridgeProcess bridge({"--dosbox-user", "nobody", std::to_string(dosbox_user.Port())}, board.Root(), log, -1);
    ASSERT_TRUE(bridge.Logged("connected to DOSBox"));
    EXPECT_EQ(ReadHostFile(log).find("belongs to"), std::string::npos);
  }
}

// The kernel's socket diagnostics failing (here the socket to ask them on,
// its second socket() after the connection's): the bridge does not serve
// what it cannot check, and serves it once it can.
TEST(Bridge, RefusesAPortWhoseOwnerTheKernelCannotTell) {
  const std::string strace = "/usr/bin/strace";
  if (access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "no strace";
  TempBoard board;
  const std::filesystem::path log = board.Private() / "bridge.log";
  FakeDosbox dosbox(board.Root());
  BridgeProcess bridge(
      {std::to_string(dosbox.Port())}, board.Root(), log, -1, false,
      {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=socket", "-e", "inject=socket:error=EACCES:when=2"});
  if (!bridge.Logged("kaplor-bridge: port")) GTEST_SKIP() << "strace cannot trace here: " << ReadHostFile(log);
  ASSERT_TRUE(bridge.Logged("port " + std::to_string(dosbox.Port()) +
                            ": cannot tell whose the other end is (no socket diagnostics: Permission denied); not "
                            "served; trying again every second"))
      << ReadHostFile(log);
  // Its first connection was closed before a byte crossed it; the next,
  // a second later, is served.
  ASSERT_TRUE(dosbox.Accept());
  EXPECT_EQ(dosbox.PlayUntil('W').problem, "no W frame came; ");
  ASSERT_TRUE(dosbox.Accept());
  // (No call on it: the runs would be traced too.)
  ASSERT_TRUE(bridge.Logged("connected to DOSBox"));
  EXPECT_EQ(Count(ReadHostFile(log), "cannot tell"), 1u) << ReadHostFile(log);
  // strace, stopped, would wait for the bridge: the bridge is stopped first.
  const std::string strace_pid = std::to_string(bridge.Pid());
  std::ifstream children("/proc/" + strace_pid + "/task/" + strace_pid + "/children");
  int traced = 0;
  for (pid_t pid = 0; children >> pid;) traced += kill(pid, SIGTERM) == 0 ? 1 : 0;
  EXPECT_EQ(traced, 1);
}

// A terminal whose mode and owner the test changes while the bridge tries
// it every second: each state is logged once, and served only when no
// other user may write it.
TEST(Bridge, ServesADeviceOnlyWhileNoOtherUserMayWriteIt) {
  TempBoard board;
  PutBoard(board);
  const RunResult host = SingleFileCallOnTheHost(board);
  ASSERT_EQ(host.exit_status, 0);
  const std::filesystem::path device = board.Private() / "line";
  FakeDosbox dosbox(PseudoTerminalAt(device), board.Root());
  const std::string terminal = std::filesystem::read_symlink(device).string();
  const std::string log_path = (board.Private() / "bridge.log").string();
  const bool root = geteuid() == 0;
  struct State {
    const char* name;
    bool needs_root;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string logged;
  };
  const State states[] = {
      {"another user's", true, kOtherUser, 5, 0620,
       "it belongs to user nobody (65534), neither root nor the bridge's user; not served; trying again every "
       "second"},
      {"everyone may write it", false, geteuid(), 5, 0666,
       "every user may write it (mode 0666); not served; trying again every second"},
      {"a group of other users may write it", true, geteuid(), kOtherUser, 0660,
       "may write it (mode 0660) and holds user "},
  };
  std::unique_ptr<BridgeProcess> bridge;
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    if (state.needs_root && !root) continue;
    if (root) {
      ASSERT_EQ(chown(terminal.c_str(), state.owner, state.group), 0);
    }
    ASSERT_EQ(chmod(terminal.c_str(), state.mode), 0);
    if (!bridge)
      bridge = std::make_unique<BridgeProcess>(std::vector<std::string>{"--device", device.string()}, board.Root(),
                                               board.Private() / "bridge.log", -1);
    ASSERT_TRUE(bridge->Logged(state.logged)) << ReadHostFile(log_path);
    EXPECT_TRUE(bridge->Runs().empty());
  }
  ASSERT_EQ(chmod(terminal.c_str(), 0600), 0);
  ASSERT_TRUE(bridge->Logged("device " + device.string() + ": opened"));
  ExpectCallAsOnTheHost(dosbox, "2", host.output);
  const std::string text = ReadHostFile(log_path);
  EXPECT_EQ(Count(text, "not served"), root ? 3u : 1u) << text;
}

TEST(Bridge, ServesAPseudoTerminalOfItsOwnAndTakesItsLinkAwayAtItsEnd) {
  TempBoard board;
  PutBoard(board);
  const RunResult host = SingleFileCallOnTheHost(board);
  ASSERT_EQ(host.exit_status, 0);
  // The link of an earlier bridge that was killed.
  const std::filesystem::path link = board.Private() / "node2.dos";
  std::filesystem::create_symlink("/dev/pts/nonexistent", link);
  BridgeProcess bridge({"--pty", link.string()}, board.Root(), board.Private() / "bridge.log", -1);
  ASSERT_TRUE(bridge.Logged("pseudo-terminal " + link.string() + ": serving /dev/pts/"));
  const std::string terminal = std::filesystem::read_symlink(link).string();
  ASSERT_TRUE(terminal.starts_with("/dev/pts/")) << terminal;
  EXPECT_TRUE(bridge.Logged(": serving " + terminal));
  struct stat status {};
  ASSERT_EQ(stat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(status.st_uid, geteuid());
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  if (geteuid() == 0) {
    SCOPED_TRACE("another user opens it");
    const pid_t other = fork();
    if (other == 0) _exit(BecomeTheOtherUser() && open(link.c_str(), O_RDWR | O_NOCTTY) < 0 && errno == EACCES ? 0 : 1);
    int other_status = 0;
    ASSERT_EQ(waitpid(other, &other_status, 0), other);
    EXPECT_TRUE(WIFEXITED(other_status) && WEXITSTATUS(other_status) == 0) << other_status;
  }
  // The emulator opens its end, calls, closes it; and again, as a DOSBox
  // that is restarted does.
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    const int emulator = open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(emulator, 0);
    FakeDosbox dosbox(emulator, board.Root());
    ExpectCallAsOnTheHost(dosbox, "2", host.output);
  }
  EXPECT_EQ(Count(ReadHostFile(board.Private() / "bridge.log"), ": serving "), 1u);
  const int stopped = bridge.StopWith(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(stopped) && WTERMSIG(stopped) == SIGTERM) << stopped;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(Bridge, RefusesToStartOnAPseudoTerminalPathThatIsNoLink) {
  TempBoard board;
  board.Put("node2.dos", "the sysop's\r\n");
  const std::filesystem::path log = board.Private() / "bridge.log";
  const std::filesystem::path path = board.Root() / "node2.dos";
  const int status = RunBridgeToItsEnd({"KAPLOR_DRIVE_C=" + board.Root().string()}, log,
                                       {"--pty", (board.Root() / "new.dos").string(), "--pty", path.string()});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(ReadHostFile(log), "kaplor-bridge: --pty " + path.string() +
                                   ": is there and is no symbolic link; it is left as it is; not started\n");
  EXPECT_EQ(ReadHostFile(path), "the sysop's\r\n");
  // The link it made before it is taken away again.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(board.Root() / "new.dos")));
}

// What the sysop sees of a command line the bridge does not take, and of
// --help and --version on a full disk, as GNU's programs end then.
TEST(Bridge, CommandLinesItRefusesAndOutputItCannotWrite) {
  TempBoard board;
  const std::filesystem::path log = board.Private() / "bridge.log";
  const std::string usage = "kaplor-bridge: usage: kaplor-bridge [--kaplor PATH] [--device PATH]... ";
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* output;
    int status;
    std::string errors;  // standard error starts with it
  } cases[] = {
      {"an unknown option", {"--bogus", "7001"}, "/dev/null", 2, "kaplor-bridge: unknown option --bogus\n" + usage},
      {"a bad port", {"70x1"}, "/dev/null", 2, "kaplor-bridge: not a TCP port: 70x1\n" + usage},
      {"--stdio beside a port",
       {"7001", "--stdio"},
       "/dev/null",
       2,
       "kaplor-bridge: --stdio serves one node by itself: no port, --device or --pty beside it\n" + usage},
      {"an unknown DOSBox user",
       {"--dosbox-user=no-such-user-here", "7001"},
       "/dev/null",
       2,
       "kaplor-bridge: --dosbox-user no-such-user-here: no such user; not started\n"},
      {"--help on a full disk", {"--help"}, "/dev/full", 1, "kaplor-bridge: write error: No space left on device\n"},
      {"--version on a full disk",
       {"7001", "--version"},
       "/dev/full",
       1,
       "kaplor-bridge: write error: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = RunBridgeToItsEnd({"KAPLOR_DRIVE_C=" + board.Root().string()}, log, c.args, c.output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
    const std::string errors = ReadHostFile(log);
    EXPECT_TRUE(errors.starts_with(c.errors)) << errors;
    EXPECT_EQ(Count(errors, "\n"), c.errors.ends_with('\n') ? Count(c.errors, "\n") : Count(c.errors, "\n") + 1)
        << errors;
  }
}

}  // namespace
}  // namespace kaplor::e2e
