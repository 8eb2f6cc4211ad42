// Frames over one stream of the bridge: a node's line (the TCP connection
// to its DOSBox, a terminal device, standard input and output), or the
// socket pair to a kaplor run.
#pragma once

#include <string>
#include <string_view>

#include "platform/bridge_end/bridge_frames.h"

namespace kaplor::bridge {

// Reads a stream takes in one turn while more keeps arriving, each one's
// frames handled before the next read: what a node sends is never held
// here beyond one read, and a node that floods its line cannot keep its
// relay from the run's side for long.
constexpr int kReadsAtOnce = 64;

class FrameStream {
 public:
  // Takes the descriptor, and closes it at the end. A line of two
  // descriptors (standard input and output) reads from the first and
  // writes to the second.
  explicit FrameStream(int descriptor, int output = -1)
      : descriptor_(descriptor), output_(output < 0 ? descriptor : output) {}
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  int Descriptor() const { return descriptor_; }

  // Reads what has arrived, waiting for it when nothing has; false at the
  // end of the stream or a failure.
  bool ReadSome();
  // Whether more has arrived, so that ReadSome would not wait.
  bool HasWaiting() const;
  // The next whole frame of what has arrived.
  platform::DecodedFrame Next() { return reader_.Next(); }

  // False when the other end is gone; never raises SIGPIPE.
  bool Send(char type, std::string_view payload);

 private:
  int descriptor_;
  int output_;
  platform::FrameReader reader_;
};

}  // namespace kaplor::bridge
