// The console against a real pseudo-terminal: a child process has the
// terminal's slave side as standard input (and mostly output), the test types
// on the master side and reads what the child wrote and reported.
#include "platform/console/pc_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/system/environment.h"
#include "test_support/temp_dir.h"

namespace kaplor::platform {
namespace {

// A safety net against a child that hangs; no check depends on it.
constexpr int kPatienceMs = 10000;

// Makes control bytes readable in a failure message: ESC and "[" become "1b 5b", and no bytes give
// an empty string. The cast to unsigned char matters where char is signed, as 0xff would otherwise
// print as ffffffff.
std::string Hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    if (!out.empty()) out += ' ';
    out += digits;
  }
  return out;
}

// What the child tells the test, one line at a time, on a pipe of its own.
class Reporter {
 public:
  explicit Reporter(int fd) : fd_(fd) {}
  void Say(std::string line) const {
    // NextReport splits on this line end, so a report must not contain one itself.
    line += '\n';
    const ssize_t ignored = write(fd_, line.data(), line.size());
    static_cast<void>(ignored);
  }

 private:
  int fd_;
};

struct ChildStreams {
  std::string stdin_file;   // empty: the terminal
  std::string stdout_file;  // empty: the terminal
};

// A child process on a fresh pseudo-terminal running `body`; it exits with 0
// when the body returns, 1 when it throws.
class PtyChild {
 public:
  // Opens the terminal and the report pipe before forking, so both processes hold them. The parent
  // keeps the slave side open as well: Mode() reads the settings through it, even after the child
  // has ended.
  explicit PtyChild(const std::function<void(const Reporter&)>& body, const ChildStreams& streams = {}) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
    // Taken before the fork, when the child cannot have changed anything yet; the restore checks
    // compare against this.
    tcgetattr(slave_, &initial_mode_);
    int report[2];
    if (pipe(report) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      // Does not return, so what follows the block runs in the parent only.
      RunChild(body, streams, Reporter(report[1]));
    }
    // With the parent's copy of the write end closed, the child's end closes the pipe and
    // NextReport sees that at once instead of waiting out its patience.
    close(report[1]);
    report_ = report[0];
  }

  ~PtyChild() {
    // Wait sets pid_ to -1 once it has reaped the child. The check keeps that value from kill,
    // which would take -1 as every process it may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
    close(report_);
  }

  // A copy would close the same descriptors and kill the same child a second time.
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  void Type(std::string_view bytes) const {
    // A failed assertion here leaves only Type; the calling test goes on.
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // For use before Wait has reaped the child, while pid_ still names it.
  void Signal(int signal_number) const { kill(pid_, signal_number); }

  // The child's next report line, without its line end.
  std::string NextReport() {
    // One read may bring several lines or part of one. The rest stays in reports_ for the next
    // call, so lines come out whole and in order.
    for (;;) {
      const auto end = reports_.find('\n');
      if (end != std::string::npos) {
        std::string line = reports_.substr(0, end);
        reports_.erase(0, end + 1);
        return line;
      }
      pollfd ready{report_, POLLIN, 0};
      char chunk[256];
      // On a timeout or a closed pipe a text in brackets stands in for the line, so the caller's
      // comparison fails and shows which it was.
      if (poll(&ready, 1, kPatienceMs) <= 0) return "(no report)";
      const ssize_t n = read(report_, chunk, sizeof chunk);
      if (n <= 0) return "(report closed)";
      reports_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The wait status of the child once it has ended.
  int Wait() {
    int status = -1;
    // Looks every 10 ms, up to 1000 times, as a plain waitpid would block for good on a hung
    // child. After that the result is -1 and pid_ is kept, so the destructor still kills the
    // child.
    for (int waited = 0; waited < kPatienceMs; waited += 10) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      poll(nullptr, 0, 10);
    }
    return -1;
  }

  // Everything the child wrote to the terminal so far.
  std::string Screen() const {
    // Takes what is there without waiting, and takes it away: a second call gives only newer
    // output. The tests call it after Wait, when the child can write no more.
    std::string out;
    pollfd ready{master_, POLLIN, 0};
    char chunk[256];
    while (poll(&ready, 1, 0) > 0) {
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
  }

  termios Mode() const {
    termios mode{};
    tcgetattr(slave_, &mode);
    return mode;
  }
  const termios& InitialMode() const { return initial_mode_; }

 private:
  [[noreturn]] void RunChild(const std::function<void(const Reporter&)>& body, const ChildStreams& streams,
                             const Reporter& reporter) const {
    // Only a session leader without a controlling terminal can take one, so setsid has to come
    // before TIOCSCTTY.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    const int in = streams.stdin_file.empty() ? slave_ : open(streams.stdin_file.c_str(), O_RDONLY);
    const int out =
        streams.stdout_file.empty() ? slave_ : open(streams.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error is not redirected and remains the test's own.
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    close(master_);
    try {
      body(reporter);
    } catch (...) {
      // _exit skips the exit handlers and the stdio buffers copied from the test process by fork.
      // The body's own objects, its console among them, are already destroyed when either _exit is
      // reached.
      _exit(1);
    }
    _exit(0);
  }

  int master_ = -1;
  int slave_ = -1;
  int report_ = -1;
  pid_t pid_ = -1;
  termios initial_mode_{};
  std::string reports_;
};

// The -1 from a Wait that ran out does not count as an exit, so a hung child fails this check too.
bool ExitedNormally(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Compares the input, output and local flags and all control characters; the control flags and
// line speeds are left out.
void ExpectSameMode(const termios& actual, const termios& expected) {
  EXPECT_EQ(actual.c_iflag, expected.c_iflag);
  EXPECT_EQ(actual.c_oflag, expected.c_oflag);
  EXPECT_EQ(actual.c_lflag, expected.c_lflag);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(actual.c_cc), NCCS),
            std::string(reinterpret_cast<const char*>(expected.c_cc), NCCS));
}

// Reports each key as hex until the key "q".
void EchoKeys(const Reporter& reporter) {
  const auto console = OpenPcConsole(ColoursWanted(ReadEnvironment()));
  reporter.Say("ready");
  for (;;) {
    console->IdleUntilKey();
    const std::string key = console->PollKey();
    // Idling may end with no key there, so an empty result means going round again.
    if (key.empty()) continue;
    reporter.Say(Hex(key));
    if (key == "q") return;
  }
}

TEST(PcConsoleTest, TerminalKeysBecomePcKeys) {
  struct Row {
    const char* name;
    std::string typed;
    std::vector<std::string> keys;
  };
  // Keys without a character are a zero byte and a scan code. Ctrl or Shift on them is dropped, so
  // "1;5A" is plain Up, and an unknown sequence is one 00 00 rather than a string of stray
  // letters.
  const std::vector<Row> rows = {
      {"Up", "\x1b[A", {"00 48"}},
      {"Down", "\x1b[B", {"00 50"}},
      {"Right", "\x1b[C", {"00 4d"}},
      {"Left", "\x1b[D", {"00 4b"}},
      {"Up, application mode", "\x1bOA", {"00 48"}},
      {"Left, application mode", "\x1bOD", {"00 4b"}},
      {"Home", "\x1b[H", {"00 47"}},
      {"End", "\x1b[F", {"00 4f"}},
      {"Home, application mode", "\x1bOH", {"00 47"}},
      {"End, application mode", "\x1bOF", {"00 4f"}},
      {"Home, vt form", "\x1b[1~", {"00 47"}},
      {"End, vt form", "\x1b[4~", {"00 4f"}},
      {"Home, rxvt form", "\x1b[7~", {"00 47"}},
      {"End, rxvt form", "\x1b[8~", {"00 4f"}},
      {"Insert", "\x1b[2~", {"00 52"}},
      {"Delete", "\x1b[3~", {"00 53"}},
      {"Page Up", "\x1b[5~", {"00 49"}},
      {"Page Down", "\x1b[6~", {"00 51"}},
      {"F1", "\x1bOP", {"00 3b"}},
      {"F4", "\x1bOS", {"00 3e"}},
      {"F1, vt form", "\x1b[11~", {"00 3b"}},
      {"F5", "\x1b[15~", {"00 3f"}},
      {"F6", "\x1b[17~", {"00 40"}},
      {"F10", "\x1b[21~", {"00 44"}},
      {"F11", "\x1b[23~", {"00 85"}},
      {"F12", "\x1b[24~", {"00 86"}},
      {"Ctrl+Up", "\x1b[1;5A", {"00 48"}},
      {"Shift+F1", "\x1b[1;2P", {"00 3b"}},
      {"Ctrl+Delete", "\x1b[3;5~", {"00 53"}},
      {"unknown sequence", "\x1b[99~", {"00 00"}},
      {"unknown final", "\x1b[E", {"00 00"}},
      {"Esc alone", "\x1b", {"1b"}},
      {"Esc then a letter", "\x1bx", {"1b", "78"}},
      {"Esc twice, then Up", "\x1b\x1b[A", {"1b", "00 48"}},
      {"erase is Backspace", "\x7f", {"08"}},
      {"Enter", "\r", {"0d"}},
      {"Ctrl+C", "\x03", {"03"}},
      {"Ctrl+Z", "\x1a", {"1a"}},
      {"Ctrl+\\", "\x1c", {"1c"}},
      {"Ctrl+S", "\x13", {"13"}},
      {"Ctrl+V", "\x16", {"16"}},
      {"letters", "aZ", {"61", "5a"}},
  };
  PtyChild child(EchoKeys);
  ASSERT_EQ(child.NextReport(), "ready");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    child.Type(row.typed);
    // The next row is typed only after these reports. "Esc alone" must therefore be settled with
    // no further byte to help, and a surplus key from one row would show up in the next.
    for (const std::string& key : row.keys) EXPECT_EQ(child.NextReport(), key);
  }
  child.Type("q");
  EXPECT_EQ(child.NextReport(), "71");
  EXPECT_TRUE(ExitedNormally(child.Wait()));
}

// The same screen, written whatever stdout is.
void DrawScreen(const Reporter&) {
  const auto console = OpenPcConsole(ColoursWanted(ReadEnvironment()));
  // The later SetForeground keeps the background set here: 14 on 0 is 93;40. SetColour(9, 4) then
  // changes both, to 94;41.
  console->SetColour(7, 0);
  console->ClearScreen();
  console->SetForeground(14);
  console->PrintText("Hi");
  console->SetColour(9, 4);
  console->MoveToColumn(5);
  console->Beep();
  console->PrintLine("x");
}

TEST(PcConsoleTest, TerminalOutputIsAnsiUnlessNoColour) {
  struct Row {
    const char* name;
    const char* no_color;  // nullptr: unset
    std::string screen;
  };
  // The closing 0m comes as the console is destroyed, and only where colours were in use. NO_COLOR
  // drops the colour sequences but keeps clearing and column moves.
  const std::vector<Row> rows = {
      {"colours", nullptr, "\x1b[37;40m\x1b[2J\x1b[H\x1b[93;40mHi\x1b[94;41m\x1b[5G\ax\r\n\x1b[0m"},
      {"empty NO_COLOR keeps colours", "", "\x1b[37;40m\x1b[2J\x1b[H\x1b[93;40mHi\x1b[94;41m\x1b[5G\ax\r\n\x1b[0m"},
      {"NO_COLOR", "1", "\x1b[2J\x1b[HHi\x1b[5G\ax\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The variable is changed in the child, before the console reads it, so the test process keeps
    // its own environment.
    PtyChild child([&row](const Reporter& reporter) {
      if (row.no_color == nullptr) {
        unsetenv("NO_COLOR");
      } else {
        setenv("NO_COLOR", row.no_color, 1);
      }
      DrawScreen(reporter);
    });
    EXPECT_TRUE(ExitedNormally(child.Wait()));
    EXPECT_EQ(Hex(child.Screen()), Hex(row.screen));
  }
}

TEST(PcConsoleTest, PaletteMapsToAnsiColours) {
  struct Row {
    int foreground;
    int background;
    std::string sequence;
  };
  // The PC palette has blue as 1 and red as 4, ANSI the other way round, and colours from 8 up use
  // the 90s. So 12, which is 8 + 4, becomes 91, while 1 becomes 34.
  const std::vector<Row> rows = {
      {0, 0, "\x1b[30;40m"},  {1, 1, "\x1b[34;44m"},  {2, 2, "\x1b[32;42m"},  {3, 3, "\x1b[36;46m"},
      {4, 4, "\x1b[31;41m"},  {5, 5, "\x1b[35;45m"},  {6, 6, "\x1b[33;43m"},  {7, 7, "\x1b[37;47m"},
      {8, 0, "\x1b[90;40m"},  {9, 0, "\x1b[94;40m"},  {10, 0, "\x1b[92;40m"}, {11, 0, "\x1b[96;40m"},
      {12, 0, "\x1b[91;40m"}, {13, 0, "\x1b[95;40m"}, {14, 0, "\x1b[93;40m"}, {15, 7, "\x1b[97;47m"},
  };
  PtyChild child([&rows](const Reporter&) {
    unsetenv("NO_COLOR");
    const auto console = OpenPcConsole(ColoursWanted(ReadEnvironment()));
    for (const Row& row : rows) console->SetColour(row.foreground, row.background);
  });
  EXPECT_TRUE(ExitedNormally(child.Wait()));
  std::string expected;
  for (const Row& row : rows) expected += row.sequence;
  EXPECT_EQ(Hex(child.Screen()), Hex(expected + "\x1b[0m"));
}

TEST(PcConsoleTest, FileOutputIsPlainText) {
  test_support::TempDir dir;
  const std::string out = (dir.path() / "screen.txt").string();
  PtyChild child(DrawScreen, {"", out});
  EXPECT_TRUE(ExitedNormally(child.Wait()));
  // Of all that DrawScreen does, only the texts and the line end reach a file; colours, clearing,
  // the column move and the beep leave no bytes.
  EXPECT_EQ(Hex(dir.Read("screen.txt")), Hex("Hix\n"));
}

// The column is counted from 1 although stdout is a file. "Enter: " has 7 characters and leads to
// 8; 41 characters from column 40 fill it through 80 and wrap to 1; 79 more lead to 80. The
// backspace takes "ab" from column 3 back to 2.
TEST(PcConsoleTest, ColumnFollowsAnEightyColumnScreen) {
  test_support::TempDir dir;
  PtyChild child(
      [](const Reporter& reporter) {
        const auto console = OpenPcConsole(ColoursWanted(ReadEnvironment()));
        const auto say = [&] { reporter.Say(std::to_string(console->CursorColumn())); };
        say();
        console->PrintText("Enter: ");
        say();
        console->MoveToColumn(40);
        say();
        console->PrintText(std::string(41, 'a'));  // columns 40 to 80
        say();
        console->PrintText(std::string(79, 'b'));
        say();
        console->PrintLine("c");
        say();
        console->PrintText("ab\b");
        say();
        console->ClearScreen();
        say();
      },
      {"", (dir.path() / "screen.txt").string()});
  for (const char* expected : {"1", "8", "40", "1", "80", "1", "2", "1"}) {
    EXPECT_EQ(child.NextReport(), expected);
  }
  EXPECT_TRUE(ExitedNormally(child.Wait()));
}

TEST(PcConsoleTest, RedirectedInputIsTakenByteForByteUntilItsEnd) {
  test_support::TempDir dir;
  // The same bytes typed at a terminal would be translated: 7f to Backspace, and ESC [ A to a
  // single Up key. From a file each byte comes out as its own key.
  const std::string in = dir.Write("keys", "a\x7f\x1b[A\r").string();
  PtyChild child(
      [](const Reporter& reporter) {
        const auto console = OpenPcConsole(ColoursWanted(ReadEnvironment()));
        reporter.Say(console->IsInteractive() ? "interactive" : "redirected");
        // Only EndOfInput ends the loop in order; another exception would reach RunChild and make
        // the exit status 1.
        try {
          for (;;) reporter.Say(Hex(console->PollKey()));
        } catch (const EndOfInput&) {
          reporter.Say("end");
        }
      },
      {in, ""});
  for (const char* expected : {"redirected", "61", "7f", "1b", "5b", "41", "0d", "end"}) {
    EXPECT_EQ(child.NextReport(), expected);
  }
  EXPECT_TRUE(ExitedNormally(child.Wait()));
}

TEST(PcConsoleTest, KeyModeIsLeftForAChildAndRestoredAtTheEnd) {
  PtyChild child([](const Reporter& reporter) {
    const auto console = OpenPcConsole(ColoursWanted(ReadEnvironment()));
    reporter.Say(console->IsInteractive() ? "interactive" : "redirected");
    // Suspended before the report, so the test can look at the terminal while the child waits for
    // a line.
    console->SuspendKeyMode();
    reporter.Say("suspended");
    // In line mode no key is there before the test's line end.
    while (console->PollKey().empty()) console->IdleUntilKey();
    console->ResumeKeyMode();
    reporter.Say("resumed");
    while (console->PollKey().empty()) console->IdleUntilKey();
  });
  ASSERT_EQ(child.NextReport(), "interactive");
  ASSERT_EQ(child.NextReport(), "suspended");
  ExpectSameMode(child.Mode(), child.InitialMode());
  // The terminal is in line mode here, so the line end itself is what releases the child's first
  // loop.
  child.Type("\n");
  ASSERT_EQ(child.NextReport(), "resumed");
  const termios keys = child.Mode();
  // With these off, Ctrl+C, Ctrl+Z and Ctrl+V arrive as bytes and typed keys are not echoed or
  // held back until a line end. The input flags below do the same for Ctrl+S and keep Enter as 0d.
  EXPECT_EQ(keys.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(keys.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(keys.c_oflag, child.InitialMode().c_oflag);
  // A read may return with no byte at all, so polling need not block for a key.
  EXPECT_EQ(keys.c_cc[VMIN], 0);
  child.Type("q");
  EXPECT_TRUE(ExitedNormally(child.Wait()));
  ExpectSameMode(child.Mode(), child.InitialMode());
}

TEST(PcConsoleTest, EndingSignalRestoresTheTerminalAndStillEnds) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    PtyChild child([](const Reporter& reporter) {
      unsetenv("NO_COLOR");
      const auto console = OpenPcConsole(ColoursWanted(ReadEnvironment()));
      console->SetColour(14, 1);
      // Polled before the report, so key mode is on when the test reads "ready" and compares
      // ICANON.
      console->PollKey();
      reporter.Say("ready");
      // The body never returns, so the console is not destroyed in the usual way: the restored
      // mode and the colour reset have to come from the handling of the signal.
      for (;;) console->IdleUntilKey();
    });
    ASSERT_EQ(child.NextReport(), "ready");
    EXPECT_NE(child.Mode().c_lflag & ICANON, child.InitialMode().c_lflag & ICANON);
    child.Signal(signal_number);
    const int status = child.Wait();
    // The child must die of the signal itself, not exit with a status, so that its parent sees the
    // true cause.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    ExpectSameMode(child.Mode(), child.InitialMode());
    EXPECT_EQ(Hex(child.Screen()), Hex("\x1b[93;44m\x1b[0m"));
  }
}

}  // namespace
}  // namespace kaplor::platform
