// Only TRULY host-independent code: the import run by the DOS that called
// the program, asked for with a frame of the bridge.
#include <cstdint>
#include <string>

#include "platform/bridge_end/bridge_host.h"
#include "platform/dos/dos_error.h"

namespace kaplor::platform {
namespace {

class BridgeCommandProcessor final : public CommandProcessor {
 public:
  explicit BridgeCommandProcessor(BridgeChannel& channel) : channel_(channel) {}

  void Run(std::string_view comspec, std::string_view command) override {
    std::string payload(comspec);
    payload += '\0';
    payload += command;
    payload += '\0';
    if (payload.size() > kMaxFramePayload) Fail(DosError::kIllegalFunctionCall);
    channel_.Send(kRunFrame, payload);
    const Frame answer = channel_.Receive();
    if (answer.type != kRanFrame || answer.payload.size() != 2) channel_.Refuse();
    const std::uint16_t error = LittleEndianWord(answer.payload);
    if (error == 0) return;
    Fail(error == kDosNotEnoughMemory ? DosError::kOutOfMemory : DosError::kIllegalFunctionCall);
  }

 private:
  // The DOS error of INT 21h function 4Bh when too little memory is free.
  static constexpr std::uint16_t kDosNotEnoughMemory = 8;

  [[noreturn]] static void Fail(DosError error) { throw DosFailure(error, DosOperation::kRunProgram); }

  BridgeChannel& channel_;
};

}  // namespace

std::unique_ptr<CommandProcessor> OpenBridgeCommandProcessor(BridgeChannel& channel) {
  return std::make_unique<BridgeCommandProcessor>(channel);
}

}  // namespace kaplor::platform
