// The PC console on a POSIX terminal: SGR colours, key mode through termios,
// terminal escape sequences read back as PC scan codes. Only this file talks
// to the terminal.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/pc_console.h"
#include "platform/console/pc_keys.h"
#include "platform/console/screen_column.h"
#include "platform/system/host_calls_posix.h"
#include "platform/system/process.h"

namespace kaplor::platform {
namespace {

// A terminal that says it takes no escape sequences (an editor's shell
// buffer, a serial console) gets the text alone, as redirected output does.
bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::string_view(term) == "dumb";
}

// Long enough for the rest of a sequence that a terminal sends in one burst,
// short enough that a lone Esc feels immediate.
constexpr int kEscapeWaitMs = 25;
constexpr int kIdleWaitMs = 50;
constexpr int kKeyReportPauseMs = 300;
// No key the PC knows is longer; a longer run is garbage, read as keys.
constexpr int kMaxSequenceBytes = 16;

constexpr unsigned char kEsc = 0x1b;
constexpr std::string_view kResetColours = "\x1b[0m";

// What the signal path restores; written only while the handlers are not
// installed, read by the handler, but for the key mode's flag, which the
// console keeps up to date.
struct TerminalRestore {
  termios mode{};
  termios key_mode{};
  volatile sig_atomic_t restore_mode = 0;
  volatile sig_atomic_t reset_colours = 0;
  volatile sig_atomic_t key_mode_on = 0;
};
TerminalRestore g_restore;

// Every signal whose default action ends the process, but for SIGKILL,
// which cannot be caught, and SIGPIPE and SIGXFSZ, which the program
// ignores.
std::vector<int> EndSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signals.push_back(real_time);
  return signals;
}

struct InstalledHandler {
  int signal_number = 0;
  struct sigaction previous {};
};
std::vector<InstalledHandler> g_installed;

// Async-signal-safe: puts the terminal back, then lets the signal end the
// process as it would have, so the exit status still shows it. The handlers
// call the system directly, not through host_calls: what the fault build
// adds to a call is not async-signal-safe.
extern "C" void RestoreTerminalAndReraise(int signal_number) {
  if (g_restore.restore_mode != 0) tcsetattr(STDIN_FILENO, TCSANOW, &g_restore.mode);
  if (g_restore.reset_colours != 0) {
    const ssize_t ignored = write(STDOUT_FILENO, kResetColours.data(), kResetColours.size());
    static_cast<void>(ignored);
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// After a stop the shell may have put the terminal back in its own mode;
// the program's key mode is taken up again where it was in force.
extern "C" void RetakeKeyMode(int) {
  const int saved_errno = errno;
  if (g_restore.key_mode_on != 0) tcsetattr(STDIN_FILENO, TCSANOW, &g_restore.key_mode);
  errno = saved_errno;
}

void Install(int signal_number, void (*handler)(int), const sigset_t& mask) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  action.sa_flags = SA_RESTART;
  InstalledHandler installed{signal_number, {}};
  if (host::SigAction(signal_number, nullptr, &installed.previous) != 0) return;
  // A signal the parent chose to ignore (nohup) stays ignored.
  if (installed.previous.sa_handler == SIG_IGN) return;
  if (host::SigAction(signal_number, &action, nullptr) != 0) return;
  g_installed.push_back(installed);
}

void InstallSignalHandlers(bool key_mode) {
  const std::vector<int> end_signals = EndSignals();
  sigset_t mask;
  sigemptyset(&mask);
  for (const int signal_number : end_signals) sigaddset(&mask, signal_number);
  sigaddset(&mask, SIGCONT);
  for (const int signal_number : end_signals) Install(signal_number, RestoreTerminalAndReraise, mask);
  if (key_mode) Install(SIGCONT, RetakeKeyMode, mask);
}

void RestoreSignalHandlers() {
  for (const InstalledHandler& installed : g_installed)
    static_cast<void>(host::SigAction(installed.signal_number, &installed.previous, nullptr));
  g_installed.clear();
}

void WaitMilliseconds(int milliseconds) { static_cast<void>(host::Poll(nullptr, 0, milliseconds)); }

enum class Input { kWaiting, kNone, kGone };

// A terminal that was hung up or fails answers every poll at once: that is
// the end of its input, never a key that is not there yet.
Input WaitForInput(int timeout_ms) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready = host::Poll(&input, 1, timeout_ms);
  if (ready == 0) return Input::kNone;
  // A terminal that cannot even be polled will give no key any more.
  if (ready < 0) return Input::kGone;
  if ((input.revents & POLLIN) != 0) return Input::kWaiting;
  return (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? Input::kGone : Input::kNone;
}

class PosixConsole final : public PcConsole {
 public:
  explicit PosixConsole(Colours colours);
  ~PosixConsole() override;
  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

  void SetColour(int foreground, int background) override;
  void ClearScreen() override;
  void PrintLine(std::string_view text) override;
  void PrintText(std::string_view text) override;
  int CursorColumn() const override { return column_; }
  void MoveToColumn(int column) override;
  std::string PollKey() override;
  void IdleUntilKey() override;
  void Beep() override;
  bool IsInteractive() const override { return input_is_terminal_ && output_is_terminal_; }
  void WaitForAnyKey() override;
  void SuspendKeyMode() override;
  void ResumeKeyMode() override;

 private:
  void Emit(std::string_view text);
  void Flush();
  void AdvanceColumn(char c);
  std::optional<unsigned char> ReadTerminalByte(int timeout_ms);
  std::string TerminalKey(unsigned char first);
  std::string AfterEscape();
  std::string ReadCsiKey();
  std::string ReadSs3Key();
  std::string ReadRedirectedKey();
  void DiscardTypedKeys();

  bool input_is_terminal_ = false;
  bool output_is_terminal_ = false;
  bool cursor_codes_ = false;  // a terminal that is not TERM=dumb
  bool colour_ = false;
  termios key_mode_{};
  int erase_byte_ = -1;
  int foreground_ = 7;
  int background_ = 0;
  int column_ = 1;
  std::string pending_;
  std::deque<unsigned char> pushback_;
};

PosixConsole::PosixConsole(Colours colours)
    : output_is_terminal_(host::IsTerminal(STDOUT_FILENO) == 1),
      cursor_codes_(output_is_terminal_ && !DumbTerminal()),
      colour_(cursor_codes_ && colours == Colours::kShown) {
  termios saved{};
  input_is_terminal_ = host::IsTerminal(STDIN_FILENO) == 1 && host::TermGetAttr(STDIN_FILENO, &saved) == 0;
  if (input_is_terminal_) {
    g_restore.mode = saved;
    if (saved.c_cc[VERASE] != _POSIX_VDISABLE) erase_byte_ = saved.c_cc[VERASE];
    key_mode_ = saved;
    key_mode_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    key_mode_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    key_mode_.c_cc[VMIN] = 0;
    key_mode_.c_cc[VTIME] = 0;
  }
  // A screen that went away (a closed pipe) loses the text; it must not end
  // the run half-way through an area.
  static_cast<void>(host::SetSignalDisposition(SIGPIPE, SIG_IGN));
  g_restore.restore_mode = input_is_terminal_ ? 1 : 0;
  g_restore.reset_colours = colour_ ? 1 : 0;
  g_restore.key_mode = key_mode_;
  if (input_is_terminal_ || colour_) InstallSignalHandlers(input_is_terminal_);
  if (input_is_terminal_) {
    static_cast<void>(host::TermSetAttr(STDIN_FILENO, TCSANOW, &key_mode_));
    g_restore.key_mode_on = 1;
  }
}

PosixConsole::~PosixConsole() {
  if (colour_) pending_ += kResetColours;
  Flush();
  g_restore.key_mode_on = 0;
  if (input_is_terminal_) static_cast<void>(host::TermSetAttr(STDIN_FILENO, TCSANOW, &g_restore.mode));
  RestoreSignalHandlers();
  g_restore.restore_mode = 0;
  g_restore.reset_colours = 0;
}

void PosixConsole::SetColour(int foreground, int background) {
  foreground_ = foreground;
  if (background != kKeepBackground) background_ = background;
  if (colour_) pending_ += SgrColours(foreground_, background_);
}

void PosixConsole::ClearScreen() {
  if (cursor_codes_) pending_ += "\x1b[2J\x1b[H";
  column_ = 1;
}

void PosixConsole::PrintLine(std::string_view text) {
  Emit(text);
  Emit("\n");
  // Whole lines reach the screen at once, so progress shows while a long
  // scan runs between key polls.
  Flush();
}

void PosixConsole::PrintText(std::string_view text) { Emit(text); }

void PosixConsole::MoveToColumn(int column) {
  column_ = ReachableColumn(column);
  if (cursor_codes_) pending_ += "\x1b[" + std::to_string(column_) + "G";
}

void PosixConsole::Beep() {
  if (output_is_terminal_) pending_ += '\a';
}

void PosixConsole::Emit(std::string_view text) {
  pending_ += text;
  for (const char c : text) AdvanceColumn(c);
}

// The column as a PC screen would have it: a character in column 80 sends
// the cursor to column 1 of the next row.
void PosixConsole::AdvanceColumn(char c) { column_ = ColumnAfter(column_, c); }

// A screen that cannot be written (a closed pipe, a full disk) loses the
// text; the run itself goes on as it would on a PC.
void PosixConsole::Flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = host::ConsoleWrite(STDOUT_FILENO, pending_.data() + done, pending_.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
}

// Throws EndOfInput when the terminal is gone: hung up, or failing.
std::optional<unsigned char> PosixConsole::ReadTerminalByte(int timeout_ms) {
  if (!pushback_.empty()) {
    const unsigned char b = pushback_.front();
    pushback_.pop_front();
    return b;
  }
  const Input input = WaitForInput(timeout_ms);
  if (input == Input::kGone) throw EndOfInput{};
  if (input == Input::kNone) return std::nullopt;
  unsigned char b = 0;
  const ssize_t n = host::ConsoleRead(STDIN_FILENO, &b, 1);
  if (n == 1) return b;
  if (n < 0 && errno == EAGAIN) return std::nullopt;
  // Nothing to read where the poll saw something: the end of the terminal.
  throw EndOfInput{};
}

std::string PosixConsole::PollKey() {
  Flush();
  // The terminal sends Ctrl+C as SIGINT only while the command processor
  // runs; it counts as the key, as an Esc typed meanwhile does.
  if (TakeInterruptDuringImport()) return std::string(1, static_cast<char>(kCtrlCKey));
  if (!input_is_terminal_) return ReadRedirectedKey();
  const auto first = ReadTerminalByte(0);
  if (!first) return {};
  return TerminalKey(*first);
}

std::string PosixConsole::ReadRedirectedKey() {
  char b = 0;
  if (host::ConsoleRead(STDIN_FILENO, &b, 1) == 1) return std::string(1, b);
  throw EndOfInput{};
}

std::string PosixConsole::TerminalKey(unsigned char first) {
  if (static_cast<int>(first) == erase_byte_) return "\b";
  if (first == kEsc) return AfterEscape();
  return std::string(1, static_cast<char>(first));
}

// A sequence arrives in one burst; Esc pressed alone has nothing behind it.
// Esc followed by any other key is Esc, and that key comes next.
std::string PosixConsole::AfterEscape() {
  const auto next = ReadTerminalByte(kEscapeWaitMs);
  if (!next) return "\x1b";
  if (*next == '[') return ReadCsiKey();
  if (*next == 'O') return ReadSs3Key();
  pushback_.push_back(*next);
  return "\x1b";
}

// Parameter bytes 0x30 to 0x3F and intermediate bytes 0x20 to 0x2F up to a
// final byte 0x40 to 0x7E.
std::string PosixConsole::ReadCsiKey() {
  std::string parameters;
  for (int count = 0; count < kMaxSequenceBytes; ++count) {
    const auto b = ReadTerminalByte(kEscapeWaitMs);
    if (!b && count == 0) {
      pushback_.push_back('[');
      return "\x1b";
    }
    if (!b) return ExtendedKey(0);
    if (*b >= 0x40 && *b <= 0x7e) {
      return CsiKey(parameters, *b);
    }
    if (*b < 0x20 || *b > 0x3f) {
      pushback_.push_back(*b);
      return ExtendedKey(0);
    }
    parameters += static_cast<char>(*b);
  }
  return ExtendedKey(0);
}

std::string PosixConsole::ReadSs3Key() {
  const auto b = ReadTerminalByte(kEscapeWaitMs);
  if (!b) {
    pushback_.push_back('O');
    return "\x1b";
  }
  return Ss3Key(*b);
}

void PosixConsole::IdleUntilKey() {
  Flush();
  if (!input_is_terminal_ || !pushback_.empty()) return;
  // A terminal that is gone returns at once; the next poll ends the run.
  static_cast<void>(WaitForInput(kIdleWaitMs));
}

void PosixConsole::DiscardTypedKeys() {
  pushback_.clear();
  if (input_is_terminal_) static_cast<void>(host::TermFlush(STDIN_FILENO, TCIFLUSH));
}

// Never throws: the end of redirected input here must not turn the error
// report's exit status into a normal end.
void PosixConsole::WaitForAnyKey() {
  Flush();
  WaitMilliseconds(kKeyReportPauseMs);
  DiscardTypedKeys();
  if (input_is_terminal_) {
    // A hung-up terminal ends the wait too: nothing could answer it.
    try {
      if (const auto first = ReadTerminalByte(-1)) TerminalKey(*first);
    } catch (const EndOfInput&) {
    }
  } else {
    try {
      ReadRedirectedKey();
    } catch (const EndOfInput&) {
    }
  }
  DiscardTypedKeys();
}

void PosixConsole::SuspendKeyMode() {
  Flush();
  g_restore.key_mode_on = 0;
  if (input_is_terminal_) static_cast<void>(host::TermSetAttr(STDIN_FILENO, TCSANOW, &g_restore.mode));
}

void PosixConsole::ResumeKeyMode() {
  if (!input_is_terminal_) return;
  static_cast<void>(host::TermSetAttr(STDIN_FILENO, TCSANOW, &key_mode_));
  g_restore.key_mode_on = 1;
}

}  // namespace

std::unique_ptr<PcConsole> OpenPcConsole(Colours colours) { return std::make_unique<PosixConsole>(colours); }

}  // namespace kaplor::platform
