// The bridge channel on a POSIX descriptor: blocking writes and reads of a
// socket, nothing else.
#include <signal.h>

#include <string>

#include "platform/bridge_end/bridge_channel.h"
#include "platform/system/host_calls_posix.h"
#include "platform/system/host_fd.h"

namespace kaplor::platform {
namespace {

// One read has room for a largest frame whole, 4096 + 3 = 4099 bytes, though it may bring part of
// a frame or several.
constexpr std::size_t kReadChunk = 4096 + kFrameHeaderSize;

class PosixBridgeChannel final : public BridgeChannel {
 public:
  explicit PosixBridgeChannel(int descriptor) : descriptor_(descriptor) {
    // A bridge that went away must end the run with its status, not a signal.
    static_cast<void>(host::SetSignalDisposition(SIGPIPE, SIG_IGN));
  }
  PosixBridgeChannel(const PosixBridgeChannel&) = delete;
  PosixBridgeChannel& operator=(const PosixBridgeChannel&) = delete;

  void Send(char type, std::string_view payload) override {
    if (!broken_) outgoing_.Add(type, payload);
  }
  void Print(std::string_view text) override {
    if (!broken_) outgoing_.AddPrint(text);
  }
  void Flush() override;
  Frame Receive() override;
  [[noreturn]] void Refuse() override { Break(); }

 private:
  [[noreturn]] void Break();
  void ReadMore();

  HostFd descriptor_;
  bool broken_ = false;
  FrameWriter outgoing_;
  FrameReader incoming_;
};

// Sets broken_ before throwing, so that later Send, Print and Flush calls do nothing, while
// Receive throws again.
void PosixBridgeChannel::Break() {
  broken_ = true;
  outgoing_.Take();
  throw ChannelBroken{};
}

void PosixBridgeChannel::Flush() {
  // Returning quietly once broken lets a destructor flush after the failure without a second
  // throw.
  if (broken_ || outgoing_.Empty()) return;
  if (!descriptor_.valid()) Break();
  const std::string bytes = outgoing_.Take();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered, so the loop goes on from done until the rest is
    // out.
    const ssize_t n = host::ChannelWrite(descriptor_.get(), bytes.data() + done, bytes.size() - done);
    if (n <= 0) Break();
    done += static_cast<std::size_t>(n);
  }
}

void PosixBridgeChannel::ReadMore() {
  char buffer[kReadChunk];
  const ssize_t n = host::ChannelRead(descriptor_.get(), buffer, sizeof buffer);
  // Zero is the other end's close and a negative count a failure; both end the channel.
  if (n <= 0) Break();
  incoming_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
}

Frame PosixBridgeChannel::Receive() {
  // The descriptor is checked here too, since Flush returns before its own check when nothing is
  // gathered.
  if (broken_ || !descriptor_.valid()) Break();
  Flush();
  for (;;) {
    // Buffered bytes are tried before reading: an earlier read may have brought this frame
    // already, and another read could then block for good.
    DecodedFrame decoded = incoming_.Next();
    if (decoded.status == FrameStatus::kComplete) return std::move(decoded.frame);
    if (decoded.status == FrameStatus::kTooLong) Break();
    ReadMore();
  }
}

}  // namespace

std::unique_ptr<BridgeChannel> OpenBridgeChannel(int descriptor) {
  return std::make_unique<PosixBridgeChannel>(descriptor);
}

}  // namespace kaplor::platform
