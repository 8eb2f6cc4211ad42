// The PC text console: colours 0 to 15, a cursor column, keys as a PC
// keyboard gives them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kaplor::platform {

// PC palette indices the program's screens use.
constexpr int kBlack = 0;
constexpr int kLightGrey = 7;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kYellow = 14;
constexpr int kBrightWhite = 15;
constexpr int kKeepBackground = -1;

// Whether the console may write colours (NO_COLOR set to anything non-empty
// asks it not to).
enum class Colours { kShown, kLeftOut };

// Thrown by PollKey when standard input is not the console and has no byte
// left: the run ends at once, without a message, with exit status 0.
struct EndOfInput {};

class PcConsole {
 public:
  virtual ~PcConsole() = default;

  // The current pair for later output; kKeepBackground keeps the current
  // background.
  virtual void SetColour(int foreground, int background) = 0;
  void SetForeground(int foreground) { SetColour(foreground, kKeepBackground); }
  virtual void ClearScreen() = 0;
  virtual void PrintLine(std::string_view text) = 0;
  virtual void PrintText(std::string_view text) = 0;
  virtual int CursorColumn() const = 0;
  virtual void MoveToColumn(int column) = 0;

  // One waiting key: the empty text when none waits, one character, or for
  // an extended key the character 0 followed by its scan code. Never waits
  // (but for the few milliseconds that tell a lone Esc from a sequence).
  // Throws EndOfInput at the end of redirected input.
  virtual std::string PollKey() = 0;

  // Sleeps until a key may be waiting, or a short while: a loop of PollKey
  // calls sleeps here instead of spinning the processor.
  virtual void IdleUntilKey() = 0;

  virtual void Beep() = 0;

  // Whether standard input and standard output are both the console.
  virtual bool IsInteractive() const = 0;

  // For the error report: pause a moment, empty the key buffer, wait for one
  // key without echo, empty the buffer again.
  virtual void WaitForAnyKey() = 0;

  // Leaves the key mode for a child program, and takes it up again.
  virtual void SuspendKeyMode() = 0;
  virtual void ResumeKeyMode() = 0;
};

// The console of this process on its standard streams. While it lives,
// standard input, when a terminal, is in key mode; the mode and the
// terminal's colours are restored when it is destroyed and when the process
// is ended by SIGTERM, SIGHUP or SIGINT.
std::unique_ptr<PcConsole> OpenPcConsole(Colours colours);

}  // namespace kaplor::platform
