// Only TRULY host-independent code: the PC console as frames of the bridge.
// The cursor column is kept here, as DOS would move it, so the program's
// layout does not depend on asking DOS.
#include <chrono>
#include <thread>

#include "platform/bridge_end/bridge_host.h"
#include "platform/console/screen_column.h"

namespace kaplor::platform {
namespace {

// Short enough for typing at the prompt to feel immediate, long enough that
// a waiting loop leaves DOSBox and the serial line alone.
constexpr auto kIdleWait = std::chrono::milliseconds(20);
constexpr auto kKeyReportPause = std::chrono::milliseconds(300);
constexpr char kBell = '\a';

class BridgeConsole final : public PcConsole {
 public:
  BridgeConsole(BridgeChannel& channel, int flags, Colours colours)
      : channel_(channel),
        input_is_console_((flags & kInputIsConsole) != 0),
        output_is_console_((flags & kOutputIsConsole) != 0),
        colour_(output_is_console_ && colours == Colours::kShown) {}
  ~BridgeConsole() override;
  BridgeConsole(const BridgeConsole&) = delete;
  BridgeConsole& operator=(const BridgeConsole&) = delete;

  void SetColour(int foreground, int background) override;
  void ClearScreen() override;
  void PrintLine(std::string_view text) override;
  void PrintText(std::string_view text) override;
  int CursorColumn() const override { return column_; }
  void MoveToColumn(int column) override;
  std::string PollKey() override;
  void IdleUntilKey() override;
  void Beep() override;
  bool IsInteractive() const override { return input_is_console_ && output_is_console_; }
  void WaitForAnyKey() override;
  // DOS keeps its own keyboard: the import needs no mode handed back.
  void SuspendKeyMode() override {}
  void ResumeKeyMode() override {}

 private:
  void Emit(std::string_view text);
  void DiscardTypedKeys();

  BridgeChannel& channel_;
  bool input_is_console_;
  bool output_is_console_;
  bool colour_;
  int foreground_ = kLightGrey;
  int background_ = kBlack;
  int column_ = 1;
};

BridgeConsole::~BridgeConsole() {
  try {
    channel_.Flush();
  } catch (const ChannelBroken&) {
    // The run has ended; nobody is left to show the rest to.
  }
}

void BridgeConsole::SetColour(int foreground, int background) {
  foreground_ = foreground;
  if (background != kKeepBackground) background_ = background;
  if (!colour_) return;
  const int attribute = (background_ & 0x07) << 4 | (foreground_ & 0x0f);
  channel_.Send(kColourFrame, std::string(1, static_cast<char>(attribute)));
}

void BridgeConsole::ClearScreen() {
  if (output_is_console_) channel_.Send(kClearFrame, {});
  column_ = 1;
}

void BridgeConsole::PrintLine(std::string_view text) {
  Emit(text);
  Emit("\r\n");
  // Whole lines reach DOS at once, so progress shows while a long scan runs.
  channel_.Flush();
}

void BridgeConsole::PrintText(std::string_view text) { Emit(text); }

void BridgeConsole::MoveToColumn(int column) {
  column_ = ReachableColumn(column);
  if (output_is_console_) channel_.Send(kMoveFrame, std::string(1, static_cast<char>(column_ - 1)));
}

void BridgeConsole::Beep() {
  if (output_is_console_) channel_.Print(std::string_view(&kBell, 1));
}

void BridgeConsole::Emit(std::string_view text) {
  channel_.Print(text);
  for (const char c : text) column_ = ColumnAfter(column_, c);
}

std::string BridgeConsole::PollKey() {
  channel_.Send(kKeyPollFrame, {});
  const Frame answer = channel_.Receive();
  if (answer.type == kEndOfInputFrame && answer.payload.empty()) throw EndOfInput{};
  if (answer.type != kKeyFrame) channel_.Refuse();
  const std::string& key = answer.payload;
  const bool extended = key.size() == 2 && key.front() == '\0';
  if (key.size() > 1 && !extended) channel_.Refuse();
  return key;
}

void BridgeConsole::IdleUntilKey() {
  channel_.Flush();
  std::this_thread::sleep_for(kIdleWait);
}

void BridgeConsole::DiscardTypedKeys() {
  while (!PollKey().empty()) {
  }
}

// Never throws EndOfInput: the end of redirected input here must not turn
// the error report's exit status into a normal end.
void BridgeConsole::WaitForAnyKey() {
  channel_.Flush();
  std::this_thread::sleep_for(kKeyReportPause);
  try {
    DiscardTypedKeys();
    while (PollKey().empty()) IdleUntilKey();
    DiscardTypedKeys();
  } catch (const EndOfInput&) {
  }
}

}  // namespace

std::unique_ptr<PcConsole> OpenBridgeConsole(BridgeChannel& channel, int console_flags, Colours colours) {
  return std::make_unique<BridgeConsole>(channel, console_flags, colours);
}

}  // namespace kaplor::platform
