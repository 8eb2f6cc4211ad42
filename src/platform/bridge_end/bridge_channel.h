// The program's end of the bridge to the DOS that called it: frames on one
// descriptor, a socket the bridge handed over.
#pragma once

#include <memory>
#include <string_view>

#include "platform/bridge_end/bridge_frames.h"

namespace kaplor::platform {

// Thrown when the channel is broken (its end of file, a failed write, a
// frame that cannot be read): the run ends at once with exit status 255 and
// writes nothing more, since nothing could read it. The bridge tells DOS.
struct ChannelBroken {};

class BridgeChannel {
 public:
  virtual ~BridgeChannel() = default;

  // Frames gathered until Flush or Receive, so that a screen's worth of text
  // crosses the serial line in few frames. Writes nothing once broken.
  virtual void Send(char type, std::string_view payload) = 0;
  virtual void Print(std::string_view text) = 0;
  virtual void Flush() = 0;

  // Flushes, then waits for the next frame from DOS.
  virtual Frame Receive() = 0;

  // For a frame that makes no sense where it came: the channel is broken.
  [[noreturn]] virtual void Refuse() = 0;
};

// The channel on the descriptor, which it owns from here on; a negative one
// is broken from the start. Throws nothing: a failure shows at the first use.
// It takes a number: the descriptor comes as one in the environment
// (KAPLOR_BRIDGE_FD), opened by the bridge that started the program, and
// the channel's HostFd takes it over at once.
std::unique_ptr<BridgeChannel> OpenBridgeChannel(int descriptor);

}  // namespace kaplor::platform
